#!/usr/bin/env bash
# The README's recipe of a run watched by pv ends with grovin's status, not pv's, and leaves the
# output under its name only when grovin succeeded. The `sh` block of its section "Progress" runs
# in a scratch folder that holds trace.probex, as a user's shell runs it (no -e): as written, then
# with grovin's output sent to /dev/full, then with a folder as the trace. pv starts a fifth of
# a second late, so that the shell has opened the trace, and grovin half a second late, as a long
# run would be under way, so that pv watches it to its end. Skipped where pv is not installed.
#   progress_test.sh README GROVIN
set -eu
readme=$1
grovin=$(readlink -f "$2")
. "$(dirname "$0")/skips.sh"
command -v pv >/dev/null || skip_test "pv is not installed (Debian: pv)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/failures.sh"

awk -v out="$work/recipe.sh" '
  /^#+ / { in_section = ($0 == "### Progress") }
  in_section && /^```sh$/ { in_block = 1; found++; next }
  in_block && /^```$/ { in_block = 0; next }
  in_block { print > out }
  END { exit found != 1 }
' "$readme" || { echo "FAILED: not one sh block in the README's \"Progress\""; exit 1; }
grep -q 'pv -d' "$work/recipe.sh" || { echo "FAILED: the recipe runs no pv -d"; exit 1; }
codes=$(sed -n 's/.*grovin \([^ <>]*\) [<>].*/\1/p' "$work/recipe.sh")
output=$(sed -n 's/.*grovin [^&;]*>selected\([^ &;]*\).*/selected\1/p' "$work/recipe.sh")
[ -n "$codes" ] && [ -n "$output" ] || { echo "FAILED: no grovin CODES ... >selected... in the recipe"; exit 1; }
# The output it gives when it succeeded: the name of its last word that begins with selected.
final=$(grep -o 'selected[^ ;&]*' "$work/recipe.sh" | tail -n 1)

mkdir "$work/bin"
printf '#!/bin/sh\nsleep 0.5\nexec %s "$@"\n' "$grovin" >"$work/bin/grovin"
printf '#!/bin/sh\nsleep 0.2\nexec %s "$@"\n' "$(command -v pv)" >"$work/bin/pv"
chmod +x "$work/bin/grovin" "$work/bin/pv"
awk 'BEGIN {
  print "Probex trace capture"
  for (i = 0; i < 20000; i++) {
    printf "/* start TP 0x%04X */\n", i % 40
    for (j = 0; j <= i % 4; j++) print "  ts=" i "." j " data"
  }
}' >"$work/trace.probex"
"$grovin" "$codes" <"$work/trace.probex" >"$work/expected"

# Runs RECIPE in a fresh folder DIR beside the trace, or beside a folder of that name when FOLDER
# is given; what it writes goes to DIR.out, its status to $status.
run_recipe() { # RECIPE DIR [FOLDER]
  mkdir "$2"
  if [ -n "${3-}" ]; then
    mkdir "$2/trace.probex"
  else
    cp "$work/trace.probex" "$2/"
  fi
  status=0
  (cd "$2" && PATH="$work/bin:$PATH" bash -u "$1") >"$2.out" 2>&1 </dev/null || status=$?
}

run_recipe "$work/recipe.sh" "$work/as-written"
[ "$status" -eq 0 ] || { fail "as written, the recipe ended with status $status:"; cat "$work/as-written.out"; }
cmp -s "$work/expected" "$work/as-written/$final" || fail "as written, $final is wrong or missing"
left=$(find "$work/as-written" -mindepth 1 ! -name trace.probex ! -name "$final" -printf '%f ')
[ -z "$left" ] || fail "as written, the recipe left $left"

sed "s|>$output|>/dev/full|" "$work/recipe.sh" >"$work/full.sh"
run_recipe "$work/full.sh" "$work/full"
[ "$status" -eq 2 ] || fail "with grovin writing to /dev/full, the recipe ended with status $status, not 2"
grep -q '^grovin: error writing standard output: ' "$work/full.out" || fail "grovin's message is missing"
[ ! -e "$work/full/$final" ] || fail "with grovin writing to /dev/full, $final was made"

run_recipe "$work/recipe.sh" "$work/folder" folder
[ "$status" -eq 2 ] || fail "with a folder as the trace, the recipe ended with status $status, not 2"
[ ! -e "$work/folder/$final" ] || fail "with a folder as the trace, $final was made"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "progress: the pv recipe gave grovin's output as $final, and ended with grovin's status 2," \
  "with no $final, when grovin could not write or read"
