#!/usr/bin/env bash
# Every command the README shows with its output does what the README shows: in a fenced block,
# a line `$ COMMAND` is a command run in the top folder of the source, and the lines after it, up
# to the next command or the block's end, are what it writes, standard output and standard error
# together.
#   readme_examples_test.sh README SOURCE_DIR GROVIN
set -eu
readme=$1
source=$2
grovin=$(readlink -f "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$grovin" "$work/bin/grovin"

examples=0
failures=0
command=
expected=
check() {
  [ -n "$command" ] || return 0
  examples=$((examples + 1))
  actual=$(cd "$source" && PATH="$work/bin:$PATH" timeout 10 bash -c "$command" 2>&1 </dev/null) ||
    true
  if [ "$actual" != "$expected" ]; then
    echo "FAILED: $command"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | sed 's/^/  /' || true
    failures=$((failures + 1))
  fi
  command=
  expected=
}

in_block=0
while IFS= read -r line; do
  if [[ "$line" == '```'* ]]; then
    check
    in_block=$((1 - in_block))
  elif [ "$in_block" -eq 1 ] && [[ "$line" == '$ '* ]]; then
    check
    command=${line#\$ }
  elif [ -n "$command" ]; then
    expected=${expected:+$expected$'\n'}$line
  fi
done <"$readme"

if [ "$examples" -eq 0 ]; then
  echo "FAILED: no example with its output found in $readme"
  exit 1
fi
if [ "$failures" -ne 0 ]; then
  echo "$failures of $examples commands failed"
  exit 1
fi
echo "README: all $examples example commands write what the README shows"
