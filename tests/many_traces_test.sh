#!/usr/bin/env bash
# The README's examples of filtering many traces at once do what one run per trace, one after the
# other, does. Each `sh` block from its section "Many traces at once" to the end of that chapter
# (many hosts and the check of a code list) runs in a scratch folder whose traces/ holds a few
# generated traces (one empty, one without a last line end, names with blanks, quotes and a
# leading dash) beside a file that is no trace and a trace in a folder below, and a copy of each
# compressed with gzip, xz and zstd (NAME.probex.gz, ...; those two where they are installed);
# the selected/ it leaves must hold the same files, byte for byte, as grovin run on
# each trace alone. A run that fails must make the block fail and leave no output of its own
# under any name: an archive cut short, and, run as root, selected/ on a file system that fills
# up. In a traces/ that holds no trace, every block must run nothing, write nothing and end with
# status 0 (xargs without -r runs its command once, and a pattern that matches nothing stays as
# it is). The block that checks its code list first must stop before the batch, and fail, when the
# list holds a typo or selects nothing. A block that runs GNU parallel, xz or zstd is left out
# where that tool is not installed, and the test then ends as skipped.
#   many_traces_test.sh README GROVIN
set -eu
readme=$1
grovin=$(readlink -f "$2")
work=$(mktemp -d)
mounted=
cleanup() {
  [ -z "$mounted" ] || umount "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/bin"
ln -s "$grovin" "$work/bin/grovin"
. "$(dirname "$0")/skips.sh"
. "$(dirname "$0")/failures.sh"

# The section's runnable blocks, each into a file of its own: block1.sh, block2.sh, ...
awk -v dir="$work" '
  /^#+ / && file == "" { if ($0 == "### Many traces at once") in_section = 1; else if ($0 !~ /^###/) in_section = 0 }
  in_section && /^```sh$/ { n++; file = dir "/block" n ".sh"; next }
  file != "" && /^```$/ { close(file); file = ""; next }
  file != "" { print > file }
' "$readme"
blocks=("$work"/block*.sh)
[ -e "${blocks[0]}" ] || { echo "FAILED: no sh block from the README's \"Many traces at once\" on"; exit 1; }

# Every block selects the same codes, named after grovin or set as codes=LIST.
codes=$({
  sed -n 's/.*grovin \([^ <>"$]*\) [<>].*/\1/p' "${blocks[@]}"
  sed -n 's/^codes=//p' "${blocks[@]}"
} | sort -u)
[ "$(wc -l <<<"$codes")" -eq 1 ] && [ -n "$codes" ] ||
  { echo "FAILED: the blocks do not all run grovin with one list of codes: $codes"; exit 1; }

# Traces of blocks with codes around the selected ones (sample_traces.sh).
. "$(dirname "$0")/sample_traces.sh"
mkdir -p "$work/model/traces/old"
traces=$work/model/traces
trace 1 >"$traces/first.probex"
trace 2 >"$traces/with blanks.probex"
trace 3 >"$traces/it's \"quoted\".probex"
trace 4 >"$traces/-dash.probex"
trace 5 | head -c -1 >"$traces/no line end.probex"
: >"$traces/empty.probex"
trace 6 >"$traces/notes.txt"
trace 7 >"$traces/old/older.probex"
compressors=(gzip)
for tool in xz zstd; do
  command -v "$tool" >/dev/null && compressors+=("$tool")
done
for file in "$traces"/*.* "$traces"/old/*; do
  for tool in "${compressors[@]}"; do
    case $tool in
    gzip) gzip -c "$file" >"$file.gz" ;;
    xz) xz -c "$file" >"$file.xz" ;;
    zstd) zstd -q -c "$file" >"$file.zst" ;;
    esac
  done
done

# One run per trace, one after the other.
mkdir "$work/expected"
for file in "$traces"/*.probex; do
  [ -f "$file" ] || continue
  "$grovin" "$codes" <"$file" >"$work/expected/${file##*/}"
done

# Runs BLOCK in DIR, a fresh copy of the model with its file CUT, if named, cut in half, with
# selected/ on a file system of 1 MiB with room for two pages left, when CUT is "full", or with
# no trace in traces/, when CUT is "empty"; leaves
# what the block writes in DIR.out and its exit status in $status. Each step of parallel runs
# under sh, as the xargs examples' steps do: on Debian that is dash, which has no pipefail.
run_block() { # BLOCK DIR [CUT]
  cp -r "$work/model" "$2"
  if [ "${3-}" = full ]; then
    mkdir "$2/selected"
    mount -t tmpfs -o size=1m tmpfs "$2/selected"
    mounted=$2/selected
    head -c 2M /dev/zero >"$2/selected/filler" 2>/dev/null || true
    truncate -s -8192 "$2/selected/filler"
  elif [ "${3-}" = empty ]; then
    rm -r "$2/traces"
    mkdir "$2/traces"
  elif [ -n "${3-}" ]; then
    local size
    size=$(stat -c %s "$2/$3")
    truncate -s $((size / 2)) "$2/$3"
  fi
  status=0
  (cd "$2" && PATH="$work/bin:$PATH" HOME="$2" PARALLEL_SHELL=sh bash -eu "$1") >"$2.out" 2>&1 \
    </dev/null || status=$?
}

# The files in DIR/selected that are no whole output of one run per trace: a .part left, an output
# that differs, the filler of a full file system aside.
broken_outputs() { # DIR
  local file
  for file in "$1"/selected/*; do
    [ -e "$file" ] || continue
    case ${file##*/} in
    filler) ;;
    *) cmp -s "$file" "$work/expected/${file##*/}" || echo "${file##*/}" ;;
    esac
  done
}

# Whether this run may mount a file system of its own.
can_mount=no
if [ "$(id -u)" -eq 0 ] && mkdir "$work/mount-try" && mount -t tmpfs -o size=1m tmpfs "$work/mount-try" 2>/dev/null; then
  umount "$work/mount-try"
  can_mount=yes
else
  leave_out "no tmpfs can be mounted here (it takes root), so no block runs on a full file system"
fi

# A block that decompresses with gzip stands for the same with xz and zstd, as the README says:
# it runs with each decompressor and its file name ending, on sound archives, and then with the
# archive of one trace cut in half, where it must fail and name that trace.
damaged="with blanks.probex"
ran=0
for block in "${blocks[@]}"; do
  if grep -q 'ssh ' "$block"; then
    continue # many_hosts_test.sh runs it against an ssh server
  fi
  summary=$(tr '\n' ' ' <"$block" | head -c 100)
  if grep -qw parallel "$block" && ! have parallel "this is not run: $summary..."; then
    continue
  fi
  name=$(grep -o -w -e xargs -e parallel "$block" | sort -u | paste -s -d ' ')

  # No trace: nothing to do, which is no failure.
  dir=$work/empty-${block##*/}
  run_block "$block" "$dir" empty
  made=$(ls -A "$dir/selected" 2>&1 || true)
  if [ "$status" -ne 0 ] || [ -s "$dir.out" ] || [ -n "$made" ]; then
    fail "with no trace in traces/, the $name example ended with status $status, left in selected/: $made; and wrote:"
    cat "$dir.out"
  fi
  tools=(plain)
  grep -q 'gzip -dc' "$block" && tools=(gzip xz zstd)
  for tool in "${tools[@]}"; do
    variant=$block
    if [ "$tool" != plain ]; then
      have "$tool" "the $name example is not run with $tool -dc" || continue
      ending=$(sed 's/^gzip$/gz/; s/^zstd$/zst/' <<<"$tool")
      variant=$work/${block##*/}.$tool
      sed "s/gzip -dc/$tool -dc/g; s/\.gz\b/.$ending/g" "$block" >"$variant"
    fi
    dir=$work/run-${variant##*/}
    run_block "$variant" "$dir"
    if [ "$status" -ne 0 ] || [ -s "$dir.out" ]; then
      fail "the $name example ($tool) ended with status $status and wrote:"
      cat "$dir.out"
    fi
    if ! diff -r "$work/expected" "$dir/selected" >"$dir.diff"; then
      fail "the $name example's ($tool) selected/ differs from one run per trace:"
      head -n 40 "$dir.diff"
    fi
    ran=$((ran + 1))
    [ "$tool" != plain ] || continue

    archive=$damaged.$ending
    dir=$work/damaged-${variant##*/}
    run_block "$variant" "$dir" "traces/$archive"
    if [ "$status" -eq 0 ] || ! grep -qF "$archive" "$dir.out"; then
      fail "with $archive cut short, the $name example ($tool) ended with status $status and wrote:"
      cat "$dir.out"
    fi
    if ! diff -r -x "$damaged" "$work/expected" "$dir/selected" >"$dir.diff"; then
      fail "with $archive cut short, the $name example ($tool) lost other outputs, or left some of its own:"
      head -n 40 "$dir.diff"
    fi
    [ ! -e "$dir/selected/$damaged" ] || fail "with $archive cut short, the $name example ($tool) left selected/$damaged"
  done

  # selected/ fills up: some runs fail, and leave no output but whole ones.
  [ "$can_mount" = yes ] || continue
  dir=$work/full-${block##*/}
  run_block "$block" "$dir" full
  broken=$(broken_outputs "$dir")
  outputs=$(find "$dir/selected" -type f ! -name filler | wc -l)
  umount "$dir/selected"
  mounted=
  if [ "$status" -eq 0 ] || [ -n "$broken" ]; then
    fail "with selected/ full, the $name example ended with status $status and left as outputs: $broken"
    cat "$dir.out"
  fi
  [ "$outputs" -lt "$(ls "$work/expected" | wc -l)" ] || fail "with selected/ full, the $name example wrote every output"
done

# The block that checks its code list: with a typo, or a list that selects nothing (a range the
# wrong way round, of which only standard error tells), the message shows, the batch does not
# start (it would make selected/, and remove the outputs of an earlier batch), and the block fails.
checks=0
for block in "${blocks[@]}"; do
  grep -q '^codes=' "$block" || continue
  checks=$((checks + 1))
  if grep -qw parallel "$block" && ! have parallel "the check of the code list is not run"; then
    continue
  fi
  for typo in '12,2O-22:Unable to scan O-22' '22-20:no minor codes specified.'; do
    codes=${typo%%:*}
    sed "s/^codes=.*/codes=$codes/" "$block" >"$work/typo.sh"
    dir=$work/typo-$checks-${codes%%,*}
    run_block "$work/typo.sh" "$dir"
    if [ "$status" -eq 0 ] || ! grep -qxF "${typo#*:}" "$dir.out" || [ -e "$dir/selected" ]; then
      fail "with the codes $codes, the block that checks its code list ended with status $status," \
        "$([ -e "$dir/selected" ] && echo "ran the batch" || echo "ran no batch"), and wrote:"
      cat "$dir.out"
    fi
  done
done
[ "$checks" -eq 1 ] || fail "$checks blocks check their code list (codes=LIST) before the batch, not 1"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "many traces: $ran runs of the examples gave the outputs of one run per trace, and with no" \
  "trace every block ran nothing and ended with status 0; those that" \
  "decompress failed on a damaged archive, naming it and leaving no output of it, every block" \
  "failed with whole outputs only on a full file system, and a typo or an empty selection" \
  "stopped the batch"
end_with_skips
