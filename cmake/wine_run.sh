#!/bin/sh
# Runs a Windows program under Wine, for the tests of a Windows build made on Linux:
#   wine_run.sh WINEPREFIX PROGRAM.exe [ARGUMENT...]
# or, with no program, only makes Wine ready. The Wine prefix is the one the build was configured
# with, whatever HOME a test sets; it is made, quietly, when it is missing. Wine's own messages
# stay off standard error.
#
# Wine runs every program through a server, with services of its own that the server's first
# program starts. A run that starts them, or the server, hands them its streams, which they hold
# open as long as they live: a shell or a test that reads the run's output would wait seconds for
# its end. So the server is started apart from any run and kept 5 minutes past its last program,
# and its services are started by a program of no run's.
WINEPREFIX=$1
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
shift
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  wineboot --init </dev/null >/dev/null 2>&1
  wineserver -w # the server that made the prefix ends 3 s after; the one below outlives runs
fi
if wineserver -p300 </dev/null >/dev/null 2>&1; then # fails when a server is running
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
[ $# -eq 0 ] || exec wine "$@"
