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
# The prefix is made once, by the first of the programs started together,
# and quietly: its messages are not the program's. (Its registry files are
# written only when the server quits, so a mark of our own says it is made.
# -o: wine's own background programs, started by wineboot, must not inherit
# the lock and hold it for as long as they run.)
flock -o "$WINEPREFIX/.lock" sh -c '[ -f "$WINEPREFIX/.made" ] ||
  { /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 && touch "$WINEPREFIX/.made"; }'
exec /usr/lib/wine/wine64 "$@"
