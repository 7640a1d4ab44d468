#!/usr/bin/env bash
# The README's two forms of a run on one compressed trace (its section "Compressed traces"), the
# `bash` block under bash and the `sh` block under sh (dash on Debian, which has no pipefail),
# end with the status of the step that failed and leave no output, neither the .part file nor
# anything under the final name, not even an older output, when the archive is damaged, has a
# bad CRC or is cut short, when the trace is missing, and when grovin cannot write; on a sound
# input they end with status 0 and give grovin's output byte for byte. Each case puts its input
# in place of the blocks' `zstd -dc trace.probex.zst`, and runs in a scratch folder as a user's
# shell runs it (no -e). Standard output must be empty, and standard error what the failing step
# writes when it runs alone: a pipe hides nothing, and the recipe adds nothing. Cases that need
# xz, zstd or pv are left out where that tool is missing, and the test then ends as skipped.
#   compressed_trace_test.sh README GROVIN
set -eu
readme=$1
grovin=$(readlink -f "$2")
. "$(dirname "$0")/skips.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/failures.sh"

# The section's blocks: form.bash and form.sh.
awk -v dir="$work" '
  /^#+ / { in_section = ($0 == "### Compressed traces") }
  in_section && /^```(bash|sh)$/ { file = dir "/form." substr($0, 4); found[file]++; next }
  file != "" && /^```$/ { close(file); file = ""; next }
  file != "" { print > file }
  END { exit !(found[dir "/form.bash"] == 1 && found[dir "/form.sh"] == 1) }
' "$readme" || { echo "FAILED: not one bash and one sh block in the README's \"Compressed traces\""; exit 1; }
input='zstd -dc trace.probex.zst'
for form in bash sh; do
  grep -qF "$input" "$work/form.$form" || { echo "FAILED: the $form form does not read $input"; exit 1; }
done
codes=$(sed -n 's/.*grovin \([^ <>]*\) >.*/\1/p' "$work/form.sh")
part=$(sed -n 's/.*grovin [^ <>]* >\([^ ;&|]*\).*/\1/p' "$work/form.sh")
final=$(sed -n 's/.*mv [^ ]* \([^ ;&|]*\).*/\1/p' "$work/form.sh")
[ -n "$codes" ] && [ "$part" = "$final.part" ] ||
  { echo "FAILED: the sh form does not run grovin CODES >NAME.part and mv it to NAME"; exit 1; }

mkdir "$work/bin"
ln -s "$grovin" "$work/bin/grovin"
# A trace of 2 MiB, so that a damaged or cut archive still gives grovin part of it.
mkdir "$work/inputs"
awk 'BEGIN {
  print "Probex trace capture"
  for (i = 0; i < 30000; i++) {
    printf "/* start TP 0x%04X */\n", i % 40
    for (j = 0; j <= i % 4; j++) print "  ts=" i "." j " data"
  }
}' >"$work/inputs/trace.probex"
"$grovin" "$codes" <"$work/inputs/trace.probex" >"$work/expected"
(
  cd "$work/inputs"
  gzip -c trace.probex >trace.probex.gz
  size=$(stat -c %s trace.probex.gz)
  # 64 bytes of the middle overwritten, then only the CRC of the whole, then the second half cut.
  cp trace.probex.gz damaged.probex.gz
  printf 'A%.0s' $(seq 64) | dd of=damaged.probex.gz bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
  cp trace.probex.gz crc.probex.gz
  printf '\0\0\0\0' | dd of=crc.probex.gz bs=1 seek=$((size - 8)) conv=notrunc 2>/dev/null
  head -c $((size / 2)) trace.probex.gz >cut.probex.gz
  if command -v xz >/dev/null; then
    xz -c trace.probex >trace.probex.xz
    head -c $(($(stat -c %s trace.probex.xz) / 2)) trace.probex.xz >cut.probex.xz
  fi
  if command -v zstd >/dev/null; then
    zstd -q -c trace.probex >trace.probex.zst
    head -c $(($(stat -c %s trace.probex.zst) / 2)) trace.probex.zst >cut.probex.zst
  fi
)

# Each case: its input, and how it ends. "sound" gives grovin's output; "fails" ends with the
# input's own status and messages, as the input run alone shows them; "full" has grovin write to
# /dev/full (the .part file a link to it), and ends with grovin's status and message.
cases=(
  'sound|gzip -dc trace.probex.gz'
  'sound|xz -dc trace.probex.xz'
  'sound|zstd -dc trace.probex.zst'
  'sound|pv trace.probex'
  'fails|gzip -dc damaged.probex.gz'
  'fails|gzip -dc crc.probex.gz'
  'fails|gzip -dc cut.probex.gz'
  'fails|xz -dc cut.probex.xz'
  'fails|zstd -dc cut.probex.zst'
  'fails|pv missing.probex'
  'full|gzip -dc trace.probex.gz'
)
runs=0
for case in "${cases[@]}"; do
  kind=${case%%|*}
  command=${case#*|}
  tool=${command%% *}
  have "$tool" "the forms are not run on $command" || continue
  # The status and messages of the input run alone; of grovin, when it cannot write.
  want_status=0
  want_err=
  if [ "$kind" = fails ]; then
    want_err=$(cd "$work/inputs" && bash -c "$command" 2>&1 >/dev/null) || want_status=$?
    [ "$want_status" -ne 0 ] || { fail "$command alone ends with status 0, so it tests nothing"; continue; }
  elif [ "$kind" = full ]; then
    want_status=2
    want_err='grovin: error writing standard output: No space left on device'
  fi
  for form in bash sh; do
    dir=$work/run$runs
    runs=$((runs + 1))
    mkdir "$dir"
    ln "$work"/inputs/* "$dir/" # hard links: zstd reads no symbolic link
    # An older output, which the run must replace, or remove when it fails.
    printf 'an older output\n' >"$dir/$final"
    [ "$kind" != full ] || ln -s /dev/full "$dir/$part"
    sed "s|$input|$command|" "$work/form.$form" >"$dir.$form"
    status=0
    (cd "$dir" && PATH="$work/bin:$PATH" "$form" "$dir.$form") >"$dir.out" 2>"$dir.err" </dev/null ||
      status=$?
    # A producer that writes after grovin failed meets a closed pipe; what it says of that is its own.
    err=$(grep -v ': Broken pipe$' "$dir.err" || true)
    left=$(find "$dir" -mindepth 1 ! -name "$final" -printf '%f\n' | grep -vxF -f <(ls "$work/inputs") |
      paste -s -d ' ' || true)
    what="the $form form on $command"
    if [ "$status" -ne "$want_status" ] || [ "$err" != "$want_err" ] || [ -s "$dir.out" ]; then
      fail "$what ended with status $status, not $want_status; standard error \"$err\", not \"$want_err\";" \
        "standard output \"$(cat "$dir.out")\""
    fi
    [ -z "$left" ] || fail "$what left $left"
    if [ "$kind" = sound ]; then
      cmp -s "$work/expected" "$dir/$final" || fail "$what did not give grovin's output as $final"
    elif [ -e "$dir/$final" ]; then
      fail "$what left $final ($(stat -c %s "$dir/$final") bytes)"
    fi
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failed, of $runs runs"
  exit 1
fi
echo "compressed traces: the bash and sh forms, in $runs runs, gave grovin's output on sound" \
  "inputs, and on a damaged, cut or missing input, or a full disk, ended with the status of the" \
  "step that failed and left no output"
end_with_skips
