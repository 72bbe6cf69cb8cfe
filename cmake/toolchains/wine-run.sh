#!/bin/sh
# wine-run.sh <prefix> <program.exe> [<argument>...]
#
# Runs a Windows program of the build under wine in the wine prefix
# <prefix> (made at the first start), with wine's own diagnostics off. A
# wine server that stays 30 s after its last program ended is started
# first: with wine's default of 3 s, a program started just as the server
# of the one before it shuts down loses its connection ("recvmsg:
# Connection reset by peer") and fails.
WINEPREFIX="$1"
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
shift
mkdir -p "$WINEPREFIX"
# Refused (status 2) when a server runs: that one serves. The server gets no
# standard stream of ours, which would keep a caller waiting for their end
# until the server quits.
/usr/lib/wine/wineserver -p30 </dev/null >/dev/null 2>&1
# The prefix is made once, by one of the programs started together, and
# quietly: its messages are not the program's.
flock "$WINEPREFIX/.made" sh -c \
  '[ -f "$WINEPREFIX/system.reg" ] || /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1'
exec /usr/lib/wine/wine64 "$@"
