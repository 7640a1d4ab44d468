#!/usr/bin/env bash
# On Windows a reader that goes away ends the run quietly: status 2, nothing on standard error,
# as SIGPIPE ends it quietly on other systems.
#   windows_broken_pipe_test.sh GROVIN...
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 8 MiB of kept lines: far more than a pipe holds, so grovin is still writing when head leaves.
for i in $(seq 1 16); do printf '/* start TP 0x000C */ %0500d\n' 0; done >"$work/block"
for i in $(seq 1 1024); do cat "$work/block"; done >"$work/trace"
"$@" 12 <"$work/trace" 2>"$work/err" | head -c 100 >/dev/null
status=${PIPESTATUS[0]}
if [ "$status" -ne 2 ] || [ -s "$work/err" ]; then
  echo "FAILED: with its reader gone, grovin ended with status $status and wrote:"
  cat "$work/err"
  exit 1
fi
echo "a reader that went away: status 2, nothing on standard error"
