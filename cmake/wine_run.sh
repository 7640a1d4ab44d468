#!/bin/sh
# Runs a Windows program under Wine, for the tests of a Windows build made on Linux:
#   wine_run.sh WINEPREFIX PROGRAM.exe [ARGUMENT...]
# The Wine prefix is the one the build was configured with, whatever HOME a test sets, and it is
# made, quietly, when it is missing. Wine's own messages stay off standard error. Wine runs every
# program through a server, which a run starts when none is running; that server holds the run's
# streams open for 3 s after the run ends, and a shell that reads the run's output waits for it.
# So a server is started first, with none of the run's streams, and kept 30 s past its last run.
WINEPREFIX=$1
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
shift
wineserver -p30 </dev/null >/dev/null 2>&1 || true # a server already running is left as it is
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  wineboot --init </dev/null >/dev/null 2>&1
fi
exec wine "$@"
