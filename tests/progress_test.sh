#!/usr/bin/env bash
# The README's recipe of a run watched by pv ends with grovin's status, not pv's, and leaves the
# output under its name only when grovin succeeded. The `sh` block of its section "Progress" runs
# in a scratch folder that holds trace.probex, as a user's shell runs it (no -e): as written, then
# with its output file a link to /dev/full, then, run as root, in a file system that fills up,
# then with a folder as the trace. A run that fails must leave neither the output file it wrote
# nor an older output under the final name. pv starts a fifth of a second late, so that the shell
# has opened the trace, and grovin half a second late, as a long run would be under way, so that
# pv watches it to its end. Skipped where pv is not installed.
#   progress_test.sh README GROVIN
set -eu
readme=$1
grovin=$(readlink -f "$2")
. "$(dirname "$0")/skips.sh"
command -v pv >/dev/null || skip_test "pv is not installed (Debian: pv)"
work=$(mktemp -d)
mounted=
cleanup() {
  [ -z "$mounted" ] || umount "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT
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
# The output it gives when it succeeded: the name that mv gives it.
final=$(sed -n 's/.*mv [^ ]* \(selected[^ ;&|]*\).*/\1/p' "$work/recipe.sh")
[ -n "$final" ] && [ "$final" != "$output" ] || { echo "FAILED: the recipe does not mv $output to its final name"; exit 1; }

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

# Runs RECIPE in a fresh folder DIR beside the trace; with HOW "folder", beside a folder of that
# name; with "full", the output a link to /dev/full; with "tmpfs", in a file system of 1 MiB with
# room for two pages left, beside a link to the trace. Each run that is to fail finds an older
# output under the final name, which must not be left there to pass for the output of this run.
# What it writes goes to DIR.out, its status to $status.
run_recipe() { # RECIPE DIR [HOW]
  mkdir "$2"
  case ${3-} in
  folder) mkdir "$2/trace.probex" ;;
  tmpfs)
    mount -t tmpfs -o size=1m tmpfs "$2"
    mounted=$2
    ln -s "$work/trace.probex" "$2/trace.probex"
    head -c 2M /dev/zero >"$2/filler" 2>/dev/null || true
    truncate -s -8192 "$2/filler"
    ;;
  *) cp "$work/trace.probex" "$2/" ;;
  esac
  [ "${3-}" != full ] || ln -s /dev/full "$2/$output"
  [ -z "${3-}" ] || printf 'an older output\n' >"$2/$final"
  status=0
  (cd "$2" && PATH="$work/bin:$PATH" bash -u "$1") >"$2.out" 2>&1 </dev/null || status=$?
}
# The recipe ended with grovin's status 2 and its message, and left in DIR only the trace and the
# filler: no output it wrote, and no older output.
check_failed() { # WHAT DIR MESSAGE
  local left
  [ "$status" -eq 2 ] || fail "$1, the recipe ended with status $status, not 2"
  grep -q "^grovin: $3" "$2.out" || fail "$1, grovin's message \"grovin: $3...\" is missing: $(cat "$2.out")"
  left=$(find "$2" -mindepth 1 ! -name trace.probex ! -name filler -printf '%f ')
  [ -z "$left" ] || fail "$1, the recipe left $left"
}

run_recipe "$work/recipe.sh" "$work/as-written"
[ "$status" -eq 0 ] || { fail "as written, the recipe ended with status $status:"; cat "$work/as-written.out"; }
cmp -s "$work/expected" "$work/as-written/$final" || fail "as written, $final is wrong or missing"
left=$(find "$work/as-written" -mindepth 1 ! -name trace.probex ! -name "$final" -printf '%f ')
[ -z "$left" ] || fail "as written, the recipe left $left"

run_recipe "$work/recipe.sh" "$work/full" full
check_failed "with $output a link to /dev/full" "$work/full" 'error writing standard output: '

if [ "$(id -u)" -ne 0 ] || ! mkdir "$work/mount-try" ||
  ! mount -t tmpfs -o size=1m tmpfs "$work/mount-try" 2>/dev/null; then
  leave_out "no tmpfs can be mounted here (it takes root), so the recipe does not fill a file system"
else
  umount "$work/mount-try"
  run_recipe "$work/recipe.sh" "$work/tmpfs" tmpfs
  check_failed "on a file system that fills up" "$work/tmpfs" 'error writing standard output: '
  umount "$work/tmpfs"
  mounted=
fi

run_recipe "$work/recipe.sh" "$work/folder" folder
check_failed "with a folder as the trace" "$work/folder" 'error reading standard input: '

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "progress: the pv recipe gave grovin's output as $final, and ended with grovin's status 2," \
  "leaving neither $output nor $final, when grovin could not write or read"
