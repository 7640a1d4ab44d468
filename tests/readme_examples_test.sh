#!/usr/bin/env bash
# Every example of the README that states an output gives that output:
# - in a fenced block, a line `$ COMMAND` is a command, and the lines after it, up to the next
#   command or the block's end, are what it writes, standard output and standard error together;
#   lines `> TEXT` right after a command go on with it, as a shell's prompt shows them. The
#   commands run in the README's order, in one scratch folder that sees the source's
#   examples/; a command that names zstd, xz or parallel is left out where that tool is missing,
#   and the test then ends as skipped.
# - a table whose header starts `| you write | selects | reports |` holds code lists: each list in
#   backquotes under "you write", as the shell reads it, must select just the codes under
#   "selects" from a trace of probe codes around them, and write just the messages under
#   "reports"; selecting nothing, it must say so and end with status 26.
# - the command that lists the codes a trace holds (`... start TP 0x ... | uniq -c`) lists, on
#   start lines of many shapes, each code with the number of blocks that grovin keeps for it.
# - every link of the README and of doc/*.md leads somewhere: `(#anchor)` to a heading of the
#   page, a relative link to a file of the source, and `FILE#anchor` to a heading of FILE.
# - the test command at the top is the one CI runs, and it fails when no test ran.
#   readme_examples_test.sh README SOURCE_DIR GROVIN
set -eu
readme=$1
source=$(readlink -f "$2")
grovin=$(readlink -f "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/run"
ln -s "$grovin" "$work/bin/grovin"
ln -s "$source/examples" "$work/run/examples"

. "$(dirname "$0")/skips.sh"
. "$(dirname "$0")/windows_skips.sh"
. "$(dirname "$0")/failures.sh"
. "$(dirname "$0")/example_check.sh"

# The commands shown with their output.
codes_command=
command=
expected=
check() {
  [ -n "$command" ] || return 0
  if check_example "$work/run" "$work/bin" 20 "$command" "$expected" &&
    [[ "$command" == *'start TP 0x'*'uniq -c' ]]; then
    codes_command=$command
  fi
  command=
  expected=
}

fence=
while IFS= read -r line; do
  if [ -z "$fence" ] && [[ "$line" =~ ^([[:space:]]*)'```' ]]; then
    fence=${BASH_REMATCH[1]}x # the block's indent, and an x so that it is never empty
    continue
  fi
  [ -n "$fence" ] || continue
  line=${line#"${fence%x}"}
  if [[ "$line" == '```'* ]]; then
    check
    fence=
  elif [[ "$line" == '$ '* ]]; then
    check
    command=${line#\$ }
  elif [ -n "$command" ] && [ -z "$expected" ] && [[ "$line" == '> '* ]]; then
    command=$command$'\n'${line#> }
  elif [ -n "$command" ]; then
    expected=${expected:+$expected$'\n'}$line
  fi
done <"$readme"
check
if [ "$examples" -eq 0 ]; then
  fail "no command with its output found in $readme"
fi

# The codes command on start lines of many shapes, one body line after each: its counts must be
# those of the blocks grovin keeps for each code, and together all that it keeps of every code.
codes_checked=0
if [ -z "$codes_command" ]; then
  fail "no command that lists the codes of a trace (... start TP 0x ... | uniq -c)"
else
  for blanks in '' ' ' $'\t' $'\r \v\f' '         '; do
    for sign in '' - + --; do
      for prefix in '' 0x 0X 0x0x x; do
        for digits in '' 0 c 000C 0000000000C 12345678 123456789 80000000 fffffff4 g; do
          for tail in '' ' */' x1; do
            printf '/* start TP 0x%s\n  body\n' "$blanks$sign$prefix$digits$tail"
          done
        done
      done
    done
  done >"$work/shapes.probex"
  printf '/* start TP 0x%*sC\n  body\n' 65521 '' 65522 '' >>"$work/shapes.probex"
  printf '/* start TP 0x%s\n  body\n' "$(printf '%065521d' 0)DE" >>"$work/shapes.probex"
  listed=$(cd "$work/run" && bash -c "${codes_command//trace.probex/$work/shapes.probex}")
  total=0
  while read -r count code; do
    kept=$("$grovin" "$code" <"$work/shapes.probex" | grep -c '^  body' || true)
    [ "$kept" = "$count" ] || fail "the codes command lists $count blocks of ${code:0:40}, where grovin keeps $kept"
    total=$((total + count))
    codes_checked=$((codes_checked + 1))
  done <<<"$listed"
  kept=$("$grovin" -2147483648-2147483647 <"$work/shapes.probex" | grep -c '^  body' || true)
  [ "$kept" = "$total" ] || fail "the codes command lists $total blocks, where grovin keeps $kept of every code"
fi

# The tables of code lists. A code is named as a number (−5 or -5), `A to B` for the codes from
# A to B, `every code` or `nothing`, joined by `, ` and ` and `.
min=-2147483648
max=2147483647
clamp() { # NUMBER
  local n=$1
  ((n < min)) && n=$min
  ((n > max)) && n=$max
  echo "$n"
}
# The codes that a table's "selects" names, as lines `FIRST LAST`; "nothing" gives none.
stated_ranges() { # TEXT
  local text=${1//−/-} item
  text=${text//, and /, }
  text=${text// and /, }
  IFS=$'\n'
  for item in ${text//, /$'\n'}; do
    item=$(sed 's/^ *//; s/ *$//' <<<"$item")
    case $item in
    nothing) ;;
    'every code') echo "$min $max" ;;
    *' to '*) echo "${item% to *} ${item#* to }" ;;
    *) echo "$item $item" ;;
    esac
  done
  unset IFS
}
# Codes to try a list on: those named and their neighbours, the numbers written in the list, read
# in decimal and in hex, and the ends of the 32-bit range.
probe_codes() { # LIST RANGES
  local first last n run
  {
    printf '%s\n' 0 1 -1 "$min" "$max"
    while read -r first last; do
      [ -n "$first" ] || continue
      printf '%s\n' "$((first - 1))" "$first" "$((first + 1))" "$(((first + last) / 2))" \
        "$((last - 1))" "$last" "$((last + 1))"
    done <<<"$2"
    for run in $(grep -o '[0-9A-Fa-f]\{1,8\}' <<<"$1"); do
      n=$((16#$run))
      ((n > max)) && n=$((n - 4294967296))
      printf '%s\n' "$n" "$((-n))" "$((n + 1))" "$((n - 1))"
      if [[ "$run" =~ ^[0-9]+$ ]]; then
        n=$((10#$run))
        printf '%s\n' "$n" "$((-n))" "$((n + 1))"
      fi
    done
  } | while read -r n; do clamp "$n"; done | sort -n -u
}
in_ranges() { # CODE RANGES
  local first last
  while read -r first last; do
    [ -n "$first" ] && (($1 >= first && $1 <= last)) && return 0
  done <<<"$2"
  return 1
}
rows=0
check_row() { # LIST SELECTS REPORTS
  local list=$1 ranges probes code want_out want_err want_status out err status
  if [[ "$list" =~ [\`\;\|\&\<\>] || "$list" == *'$('* ]]; then
    fail "a code list that the test will not hand to the shell: $list"
    return
  fi
  rows=$((rows + 1))
  ranges=$(stated_ranges "$2")
  probes=$(probe_codes "$list" "$ranges")
  for code in $probes; do
    printf '/* start TP 0x%X */\n' $((code & 0xFFFFFFFF))
  done >"$work/probes"
  want_out=$(printf '%s\n' ';GROVIN: Probex selection utility, version 0.2' \
    ';The header and the selected TP blocks of the input follow.'
  grep -o '`[^`]*`' <<<"$3" | sed 's/^`//; s/`$//' | while IFS= read -r message; do
    printf '%b\n' "$message"
  done
  if [ -n "$ranges" ]; then
    for code in $probes; do
      if in_ranges "$code" "$ranges"; then
        printf '/* start TP 0x%X */\n' $((code & 0xFFFFFFFF))
      fi
    done
  fi)
  want_err=
  want_status=0
  if [ -z "$ranges" ]; then
    want_err='no minor codes specified.'
    want_status=26
  fi
  status=0
  eval "set -- $list"
  out=$("$grovin" "$@" <"$work/probes" 2>"$work/err") || status=$?
  err=$(cat "$work/err")
  if [ "$out" != "$want_out" ] || [ "$err" != "$want_err" ] || [ "$status" -ne "$want_status" ]; then
    fail "grovin $list: status $status, not $want_status; standard error \"$err\", not \"$want_err\"; standard output:"
    show_diff "$want_out" "$out" | cat -A
  fi
}
in_table=0
while IFS= read -r line; do
  if [[ "$line" == '| you write | selects | reports |'* ]]; then
    in_table=1
  elif [ "$in_table" -eq 1 ] && [[ "$line" == '|---'* ]]; then
    :
  elif [ "$in_table" -eq 1 ] && [[ "$line" == '|'* ]]; then
    IFS='|' read -r _ lists selects reports _ <<<"$line"
    grep -o '`[^`]*`' <<<"$lists" | sed 's/^`//; s/`$//' >"$work/lists"
    [ -s "$work/lists" ] || fail "a row with no code list in backquotes: $line"
    while IFS= read -r list; do
      check_row "$list" "$selects" "$reports"
    done <"$work/lists"
  else
    in_table=0
  fi
done <"$readme"
if [ "$rows" -eq 0 ]; then
  fail "no table of code lists found in $readme"
fi

# The links. A heading's anchor is as GitHub makes it: lower case, spaces to dashes, and every
# other character but letters, digits, `-` and `_` dropped.
anchors_of() { # FILE
  grep '^#\{1,6\} ' "$1" | sed 's/^#* //' | tr '[:upper:] ' '[:lower:]-' | sed 's/[^a-z0-9_-]//g'
}
links=0
for page in "$readme" "$source"/doc/*.md; do
  [ -f "$page" ] || continue
  folder=$(dirname "$page")
  while IFS= read -r target; do
    links=$((links + 1))
    file=${target%%#*}
    anchor=
    [[ "$target" != *'#'* ]] || anchor=${target#*#}
    if [ -n "$file" ] && [ ! -e "$folder/$file" ]; then
      fail "${page##*/}: the link ($target) names no file of the source"
      continue
    fi
    [ -n "$file" ] || file=${page##*/}
    if [ -n "$anchor" ] && ! anchors_of "$folder/$file" | grep -qxF -- "$anchor"; then
      fail "${page##*/}: the link ($target) names no heading of $file"
    fi
  done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](//; s/)$//' | grep -v -e '^[a-z]*:' -e '^$')
done

# The test command: CI runs it as it is written, and its ctest fails where no test is set up.
test_command=$(grep -m 1 '^cmake -B build .*&& ctest ' "$readme" || true)
if [ -z "$test_command" ]; then
  fail "no test command (cmake -B build ... && ctest ...) in $readme"
else
  grep -qxF "$test_command" "$source/.ci/run" || fail "CI does not run the README's test command: $test_command"
  ctest_part=ctest${test_command##*&& ctest}
  mkdir "$work/no-tests" "$work/no-tests/build"
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(no_tests NONE)\nenable_testing()\n' \
    >"$work/no-tests/CMakeLists.txt"
  cmake -S "$work/no-tests" -B "$work/no-tests/build" >/dev/null
  if (cd "$work/no-tests" && bash -c "$ctest_part" >"$work/no-tests.out" 2>&1); then
    fail "the README's test command passes where no test ran: $ctest_part"
    cat "$work/no-tests.out"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed, of $examples commands and $rows code lists"
  exit 1
fi
echo "README: $examples commands write what it shows ($left_out left out), $rows code lists" \
  "select and report what its tables say, its codes command lists $codes_checked codes as grovin" \
  "reads them, its $links links lead somewhere, and its test command fails without tests"
end_with_skips
