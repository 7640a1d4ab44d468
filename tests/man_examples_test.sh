#!/usr/bin/env bash
# Every example of the manual page does what the page shows. In the EXAMPLES section each line
# `.B $ COMMAND` inside a `.nf` block is a command, and the lines after it, up to the next command
# or the block's end, are what it writes, standard output and standard error together; lines
# `.B > TEXT` right after a command go on with it, as a shell's prompt shows them. The commands
# run in the page's order, in one scratch folder that sees the source's examples/.
#   man_examples_test.sh PAGE SOURCE_DIR GROVIN
set -eu
page=$1
source=$2
grovin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$source/examples" "$work/examples"
mkdir "$work/bin"
ln -s "$grovin" "$work/bin/grovin"

# The page's text as a terminal shows it: the escapes used in examples, undone.
unescape() { sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\&//g' -e 's/\\e/\\/g'; }

. "$(dirname "$0")/skips.sh"
. "$(dirname "$0")/windows_skips.sh"
. "$(dirname "$0")/failures.sh"
. "$(dirname "$0")/example_check.sh"
command=
expected=
in_block=0
check() {
  [ -n "$command" ] || return 0
  check_example "$work" "$work/bin" 10 "$command" "$expected" || true
  command=
  expected=
}

while IFS= read -r line; do
  case $line in
  .nf) in_block=1 ;;
  .fi)
    check
    in_block=0
    ;;
  '.B $ '*)
    [ "$in_block" -eq 1 ] || { echo "FAILED: a command outside a .nf block: $line"; exit 1; }
    check
    command=$(unescape <<<"${line#.B \$ }")
    ;;
  '.B > '*)
    [ -n "$command" ] && [ -z "$expected" ] || { echo "FAILED: a line that goes on with no command: $line"; exit 1; }
    command=$command$'\n'$(unescape <<<"${line#.B > }")
    ;;
  .*) ;;
  *)
    if [ -n "$command" ]; then
      text=$(unescape <<<"$line")
      expected=${expected:+$expected$'\n'}$text
    fi
    ;;
  esac
done < <(sed -n '/^\.SH EXAMPLES/,/^\.SH [A-Z]/p' "$page")

if [ "$examples" -eq 0 ]; then
  echo "FAILED: no example found in the EXAMPLES section"
  exit 1
fi
if [ "$failures" -ne 0 ]; then
  echo "$failures of $examples commands failed"
  exit 1
fi
echo "manual page: all $examples example commands write what the page shows ($left_out left out)"
end_with_skips
