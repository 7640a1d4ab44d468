#!/usr/bin/env bash
# The manual page renders without a single groff warning, its footer names the project's version
# (which a snapshot build replaces), and its DIAGNOSTICS section names every message the program
# can write, in the program's own words.
#   man_page_test.sh PAGE SOURCE_DIR PROJECT_VERSION
set -eu
page=$1
sources=$2/src
version=$3
failures=0
. "$(dirname "$0")/skips.sh"

title=$(head -n 1 "$page")
if [[ "$title" != ".TH GROVIN 1 "*" \"grovin $version\" "* ]]; then
  echo "FAILED: the page's footer does not name grovin $version: $title"
  failures=$((failures + 1))
fi

if have groff "the page is not rendered to look for warnings (Debian: groff-base)"; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAILED: groff warnings:"
    echo "$warnings"
    failures=$((failures + 1))
  fi
fi

# Each line: the words as the program's source holds them, and the words that DIAGNOSTICS must
# show (the program puts "grovin: " before its own messages about reading and writing).
diagnostics=$(sed -n '/^\.SH DIAGNOSTICS/,/^\.SH [A-Z]/p' "$page")
while IFS='|' read -r message shown; do
  if ! grep -rqF "\"$message" "$sources"; then
    echo "FAILED: the program no longer writes \"$message\"; update this list and the page"
    failures=$((failures + 1))
  elif ! grep -qF "$shown" <<<"$diagnostics"; then
    echo "FAILED: DIAGNOSTICS does not name \"$shown\""
    failures=$((failures + 1))
  fi
done <<'MESSAGES'
Unable to scan |Unable to scan 
unable to scan remainder of parameter |unable to scan remainder of parameter 
no minor codes specified.|.B no minor codes specified.
grovin: |.BR "grovin: " ,
error writing standard output: |grovin: error writing standard output: 
error reading standard input: |grovin: error reading standard input: 
it is the same file as standard output|grovin: error reading standard input: it is the same file as standard output
it is the same pipe as standard output|grovin: error reading standard input: it is the same pipe as standard output
error reading the code lists: |grovin: error reading the code lists: 
the file shrank while it was read|grovin: error reading standard input: the file shrank while it was read
MESSAGES

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "manual page: no warnings, every message documented"
end_with_skips
