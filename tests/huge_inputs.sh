#!/usr/bin/env bash
# Streams inputs far larger than any buffer through grovin, made on the fly into pipes: a single
# line of 1 GiB, kept and dropped, and more than 4 GiB of blocks; then a file of that size. Checks
# the output by byte count and checksum, and that grovin's peak memory stays near that of a run on
# a tiny input.
#   huge_inputs.sh GROVIN VERSION [GIB [PART]]
# VERSION: the one the banner shows; GIB: size of the long stream and of the file, default 4.5;
# PART: lines, stream or file to run only that part, so that the parts can run side by side.
set -eu # no pipefail: the generators end on a closed pipe by design
grovin=$1
version=$2
gib=${3:-4.5}
part=${4:-all}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

banner=";GROVIN: Probex selection utility, version $version"$'\n;The header and the selected TP blocks of the input follow.\n'

# Runs grovin with the given codes on standard input; prints "bytes checksum status" of its
# output and exit status, and leaves its peak RSS in KiB in $work/rss.
run() {
  { /usr/bin/time -f %M -o "$work/rss" "$grovin" "$@"; echo $? >"$work/status"; } |
    cksum | awk '{ print $2, $1 }'
  echo "status $(cat "$work/status")"
}

sum() { cksum | awk '{ print $2, $1 }'; echo "status 0"; }

expect() { # name expected actual
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1: expected $2, got $3"
    failures=$((failures + 1))
  fi
}

check_memory() { # name
  local kib
  kib=$(cat "$work/rss")
  if [ "$kib" -le $((tiny_kib + 4096)) ]; then
    echo "ok: $1 peak RSS $kib KiB (tiny input: $tiny_kib KiB)"
  else
    echo "FAILED: $1 peak RSS $kib KiB, tiny input $tiny_kib KiB"
    failures=$((failures + 1))
  fi
}

gib_line() { head -c 1073741824 /dev/zero | tr '\0' a; }

# Whether this run takes the part PART.
takes() { [ "$part" = all ] || [ "$part" = "$1" ]; }

echo "x" | run 1 >/dev/null
tiny_kib=$(cat "$work/rss")

if takes lines; then
  expected=$({ printf '%s' "$banner"; gib_line; } | sum)
  expect "1 GiB header line, kept" "$expected" "$(gib_line | run 1)"
  check_memory "1 GiB header line"

  expected=$({ printf '%s/* start TP 0x1 ' "$banner"; gib_line; } | sum)
  expect "1 GiB start line, kept" "$expected" "$({ printf '/* start TP 0x1 '; gib_line; } | run 1)"
  check_memory "1 GiB start line, kept"

  expected=$(printf '%s' "$banner" | sum)
  expect "1 GiB start line, dropped" "$expected" "$({ printf '/* start TP 0x2 '; gib_line; } | run 1)"
  check_memory "1 GiB start line, dropped"
fi

if takes stream; then
  # Blocks of code 1 are kept, blocks of code 2 dropped; each unit is the two blocks, 66 bytes.
  unit=$'/* start TP 0x1\nkept line of the trace\n/* start TP 0x2\ndropped, 2'
  units=$(awk -v g="$gib" 'BEGIN { printf "%d", g * 1073741824 / 66 }')
  expected=$({ printf '%s' "$banner"; yes $'/* start TP 0x1\nkept line of the trace' | head -n $((2 * units)); } | sum)
  expect "$gib GiB of blocks through a pipe" "$expected" "$(yes "$unit" | head -n $((4 * units)) | run 1)"
  check_memory "$gib GiB of blocks"
fi

if takes file; then
  # A file larger than 4 GiB, with its one kept block past that: on a 32-bit system it must
  # still be asked for its size and mapped or read to its end. It is sparse, so it takes no room
  # on disk; the hole is a dropped block of zeros.
  bytes=$(awk -v g="$gib" 'BEGIN { printf "%.0f", g * 1073741824 }') # mawk's %d stops at 2^31
  file=$work/large.probex
  kept=$'/* start TP 0x1\nkept past the hole\n'
  printf '/* start TP 0x2\n' >"$file"
  truncate -s "$bytes" "$file"
  printf '\n%s' "$kept" >>"$file"
  size=$(stat -c %s "$file")
  expected=$(printf '%s%s' "$banner" "$kept" | sum)
  expect "$gib GiB file" "$expected" "$(run 1 <"$file")"
  # The same file as output is refused before anything is written, however large. A run that is
  # not refused would append to its own input without end: it is stopped.
  status=0
  err=$(timeout 60 "$grovin" 1 <"$file" 2>&1 >>"$file") || status=$?
  expect "$gib GiB file as its own output" "status 2, $size bytes" \
    "status $status, $(stat -c %s "$file") bytes"
  expect "$gib GiB file as its own output, message" \
    "grovin: error reading standard input: it is the same file as standard output" "$err"
  rm -f "$file"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
