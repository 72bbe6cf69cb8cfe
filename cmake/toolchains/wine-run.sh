#!/bin/sh
# wine-run.sh <prefix> <program.exe> [<argument>...]
#
# Runs a Windows program of the build under wine in the wine prefix
# <prefix> (made at the first start, about 5 s), with wine's own diagnostics
# off.
#
# The first program started in a wine session starts wine's background
# programs (services, devices), which inherit its standard streams and keep
# them open as long as the session lasts: a caller that reads the program's
# output to its end (CTest, a test's pipe) would wait for the whole session.
# So a session is opened here, under a lock, by a wine server that stays 30 s
# after its last program (with wine's default of 3 s, a program started just
# as the server shuts down loses its connection: "recvmsg: Connection reset
# by peer") and by wineboot, which makes the prefix when there is none, both
# with no standard stream of the caller's. Programs started while a session
# lasts join it. (-o: the lock is not inherited by what the command starts.)
WINEPREFIX="$1"
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
shift
mkdir -p "$WINEPREFIX"
flock -o "$WINEPREFIX/.lock" sh -c '
  /usr/lib/wine/wineserver -p30 </dev/null >/dev/null 2>&1 || exit 0  # a session lasts
  /usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1'
exec /usr/lib/wine/wine64 "$@"
