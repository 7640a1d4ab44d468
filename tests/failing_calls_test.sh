#!/usr/bin/env bash
# Every system call of grovin's own that can fail, failing in turn with each error it can return,
# at its first call and a later one, with the input mapped (a regular file), read (the same file,
# every map of it refused) and read through a pipe.
# strace injects the error: `-e inject=CALL:error=ERRNO:when=N` fails the Nth call of CALL
# since the program started, so a run without injection counts first which calls are grovin's
# own (those after its first, rt_sigaction of SIGPIPE) and which N each row's call has. Each
# run must end with the status and the exact message the row gives, and write the whole output,
# or a part of it as the row says. A call that was interrupted (EINTR) or found its descriptor
# not ready (EAGAIN) is made again, not reported. Skipped where strace is missing or may not
# trace.
#   failing_calls_test.sh GROVIN
set -u
grovin=$(readlink -f "$1")
. "$(dirname "$0")/skips.sh"
. "$(dirname "$0")/failures.sh"
command -v strace >/dev/null || skip_test "strace is not installed (Debian: strace)"
strace -qq -o /dev/null true 2>/dev/null || skip_test "strace may not trace here (ptrace refused)"
# AddressSanitizer reads /proc/self/maps as the program starts, more or fewer times from one run
# to the next, so that the count of the call to fail is not the same in two runs; and it maps
# memory of its own as the run goes, which refusing the maps from the file's on would refuse.
grep -q __asan_init "$grovin" &&
  skip_test "AddressSanitizer's own calls, before and during the run, change the count of each"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What glibc's strerror says for each error the rows inject.
reason() {
  case $1 in
  EIO) echo "Input/output error" ;;
  EFAULT) echo "Bad address" ;;
  ENOMEM) echo "Cannot allocate memory" ;;
  EINVAL) echo "Invalid argument" ;;
  EAGAIN) echo "Resource temporarily unavailable" ;;
  EINTR) echo "Interrupted system call" ;;
  ENOSPC) echo "No space left on device" ;;
  EPIPE) echo "Broken pipe" ;;
  esac
}

# 5 MB of blocks of 12, kept, and 13, dropped: three slices of a map, ten reads of a pipe.
# Written 1 MiB a write, the file is held in large pieces of the page cache, so that the map
# pays and grovin keeps to it.
awk 'BEGIN { printf "Probex capture\n"
  for (i = 0; i < 35000; i++) printf "/* start TP 0x000C */\n%0100d\n/* start TP 0x000D\n\n", i }' |
  dd of="$work/trace" bs=1M iflag=fullblock status=none
# grovin is given the trace from its byte 1000 on, a file with its offset left there by dd, so
# that a run that lost the offset shows in its output.
skip_1000() { dd bs=1000 count=1 status=none of=/dev/null; }
tail -c +1001 "$work/trace" | "$grovin" 12 >"$work/whole" 2>"$work/whole.err" ||
  { echo "FAILED: the run without a fault failed: $(cat "$work/whole.err")"; exit 1; }
head -c "$(head -n 2 "$work/whole" | wc -c)" "$work/whole" >"$work/banner"

# Runs grovin on the trace under strace, tracing CALLS (strace injects only into calls it
# traces), with the other options given: mapped; read, every map of it refused; or
# through a pipe. The reads of a file are the same from run to run; those of a pipe are not.
run() { # WAY CALLS STRACE_OPTIONS...
  local way=$1 calls=$2
  shift 2
  case $way in
  mapped) { skip_1000 && strace -f -qq -e trace="$calls" "$@" "$grovin" 12; } <"$work/trace" ;;
  file_read)
    { skip_1000 && strace -f -qq -e trace="$calls,mmap" \
      -e inject=mmap:error=ENOMEM:when="$map_call+" "$@" "$grovin" 12; } <"$work/trace" ;;
  pipe) tail -c +1001 "$work/trace" | strace -f -qq -e trace="$calls" "$@" "$grovin" 12 ;;
  esac >"$work/out" 2>"$work/err"
}

# The N to inject at for CALL: the WHICHth (-1: the last) call of grovin's own to CALL whose line
# matches SITE, in the calls of WAY. Empty when there is no such call.
nth_call() { # WAY CALL SITE WHICH
  awk -v call="$2" -v site="$3" -v which="$4" '
    /^rt_sigaction\(SIGPIPE/ { own = 1 }
    { name = $0; sub(/\(.*/, "", name) }
    name == call { n++; if (own && $0 ~ site) at[++k] = n }
    END { if (which < 0) which = k + 1 + which; if (which >= 1 && which <= k) print at[which] }
  ' "$work/calls.$1"
}

# Each way's calls, as strace shows them, without the process number. The file is read where
# the mapped run mapped it, and every mmap from there on fails.
for way in mapped file_read pipe; do
  run "$way" all -o "$work/calls.$way" ||
    { echo "FAILED: the $way run under strace failed: $(cat "$work/err")"; exit 1; }
  sed -i 's/^[0-9]* *//' "$work/calls.$way"
  [ "$way" = mapped ] && map_call=$(nth_call mapped mmap 'PROT_READ,.MAP_PRIVATE,.0,' 1)
done
cmp -s "$work/out" "$work/whole" || { echo "FAILED: the run through a pipe under strace"; exit 1; }
# The mapped rows hold only where the run keeps to its map. It gives the map up where the pages
# it touches take many faults a MiB, as on a file held in small pieces of the page cache.
ways="mapped file_read pipe"
if grep -q '^read(0,' "$work/calls.mapped"; then
  leave_out "the mapped rows: grovin read the file after measuring its map (a page cache that" \
    "holds the file in small pieces)"
  ways="file_read pipe"
fi
grep -q '^read(0,' "$work/calls.file_read" || { echo "FAILED: the file was not read"; exit 1; }

# way call site which errors expected output [wait]
#   wait: poll when the call fails with EAGAIN instead, and the errors go to the first poll, the
#   wait for its descriptor to be ready.
#   expected: whole (status 0, no message); read or write (status 2, and "grovin: error
#   reading standard input: " or "grovin: error writing standard output: " with the error's
#   words); read:ERRNO (the same with that error's words, whatever was injected).
#   output: whole, banner, empty, or part (a part from the start, or all of it).
# A fault where the program goes on as if the call had succeeded, or without what it asked for,
# is by design: an input that cannot be asked about is read rather than mapped, a map that is
# refused leaves the file read, a file read to its end that cannot be asked for its size is
# taken as whole, since its bytes were read, and the signal and pipe settings are only wishes.
# A write from the map that fails with EFAULT is a page of the map lost, which the device's
# error names. A pipe's reads differ from run to run, so only its first two are failed.
cases=$(
  cat <<'EOF'
mapped newfstatat ^newfstatat\(0, 1 EIO,EFAULT,ENOMEM whole whole
mapped newfstatat ^newfstatat\(1, 1 EIO,EFAULT,ENOMEM whole whole
mapped newfstatat ^newfstatat\(0, 2 EIO,EFAULT,ENOMEM whole whole
mapped newfstatat ^newfstatat\(1, 2 EIO,EFAULT,ENOMEM whole whole
mapped newfstatat ^newfstatat\(0, 3 EIO,EFAULT,ENOMEM whole whole
mapped newfstatat ^newfstatat\(0, 4 EIO,EFAULT,ENOMEM whole whole
mapped newfstatat ^newfstatat\(0, 5 EIO,EFAULT,ENOMEM read banner
mapped newfstatat ^newfstatat\(0, -1 EIO,EFAULT,ENOMEM read whole
mapped lseek ^lseek\(0, 1 EINVAL whole whole
mapped lseek ^lseek\(0, 2 EINVAL whole whole
mapped lseek ^lseek\(0, -1 EINVAL whole whole
mapped mmap PROT_READ,.MAP_PRIVATE,.0, 1 EAGAIN,EINVAL,ENOMEM whole whole
mapped munmap . -1 EINVAL,ENOMEM whole whole
mapped getrusage . 1 EFAULT,EINVAL whole whole
mapped getrusage . -1 EFAULT,EINVAL whole whole
mapped fcntl . 1 EINVAL whole whole
mapped fcntl F_GETFL -1 EINVAL whole whole
mapped rt_sigaction SIGPIPE 1 EFAULT,EINVAL whole whole
mapped rt_sigaction SIGBUS 1 EFAULT,EINVAL whole whole
mapped rt_sigprocmask . 1 EFAULT,EINVAL whole whole
mapped rt_sigprocmask . -1 EFAULT,EINVAL whole whole
mapped writev ^writev\(1, 1 EIO,EFAULT,EINVAL,ENOSPC,EPIPE write empty
mapped writev ^writev\(1, 1 EAGAIN,EINTR whole whole
mapped writev ^writev\(1, -1 EIO,EINVAL,ENOSPC,EPIPE write part
mapped writev ^writev\(1, -1 EFAULT read:EIO part
mapped writev ^writev\(1, -1 EAGAIN,EINTR whole whole
file_read read ^read\(0, 1 EIO,EFAULT,EINVAL read banner
file_read read ^read\(0, 1 EAGAIN,EINTR whole whole
file_read read ^read\(0, 2 EIO,EFAULT,EINVAL read part
file_read read ^read\(0, 2 EAGAIN,EINTR whole whole
file_read read ^read\(0, -1 EIO,EFAULT,EINVAL read whole
file_read read ^read\(0, -1 EAGAIN,EINTR whole whole
file_read newfstatat ^newfstatat\(0, -1 EIO,EFAULT,ENOMEM whole whole
file_read lseek ^lseek\(0,.*SEEK_SET 1 EINVAL read banner
file_read lseek ^lseek\(1, 1 EINVAL whole whole
file_read lseek ^lseek\(1, -1 EINVAL whole whole
file_read writev ^writev\(1, 1 EIO,EFAULT,EINVAL,ENOSPC,EPIPE write empty
file_read writev ^writev\(1, -1 EIO,EFAULT,EINVAL,ENOSPC,EPIPE write part
file_read writev ^writev\(1, -1 EAGAIN,EINTR whole whole
pipe read ^read\(0, 1 EIO,EFAULT,EINVAL read banner
pipe read ^read\(0, 1 EAGAIN,EINTR whole whole
pipe read ^read\(0, 2 EIO,EFAULT,EINVAL read part
pipe read ^read\(0, 2 EAGAIN,EINTR whole whole
pipe newfstatat ^newfstatat\(0, 1 EIO,EFAULT,ENOMEM whole whole
pipe newfstatat ^newfstatat\(0, -1 EIO,EFAULT,ENOMEM whole whole
pipe lseek ^lseek\(0, 1 EINVAL whole whole
pipe fcntl F_SETPIPE_SZ 1 EINVAL whole whole
pipe writev ^writev\(1, 1 EIO,EFAULT,EINVAL,ENOSPC,EPIPE write empty
pipe writev ^writev\(1, 2 EIO,EFAULT,EINVAL,ENOSPC,EPIPE write part
pipe writev ^writev\(1, 2 EAGAIN,EINTR whole whole
file_read read ^read\(0, 1 EINTR whole whole poll
file_read read ^read\(0, 1 EFAULT,EINVAL,ENOMEM read banner poll
file_read writev ^writev\(1, 2 EINTR whole whole poll
file_read writev ^writev\(1, 2 EFAULT,EINVAL,ENOMEM write part poll
pipe read ^read\(0, 2 EINTR whole whole poll
pipe read ^read\(0, 2 EFAULT,EINVAL,ENOMEM read part poll
EOF
)

runs=0
while read -r way call site which errors expected output wait; do
  [[ " $ways " == *" $way "* ]] || continue
  n=$(nth_call "$way" "$call" "$site" "$which")
  if [ -z "$n" ]; then
    fail "$way: no call $which of grovin's own to $call matching $site"
    continue
  fi
  for error in ${errors//,/ }; do
    runs=$((runs + 1))
    if [ -n "$wait" ]; then
      run "$way" "$call,poll" -o /dev/null -e inject="$call:error=EAGAIN:when=$n" \
        -e inject="poll:error=$error:when=1"
    else
      run "$way" "$call" -o /dev/null -e inject="$call:error=$error:when=$n"
    fi
    status=$?
    case $expected in
    whole) want_status=0 want_err="" ;;
    read) want_status=2 want_err="grovin: error reading standard input: $(reason "$error")" ;;
    write) want_status=2 want_err="grovin: error writing standard output: $(reason "$error")" ;;
    read:*) want_status=2 want_err="grovin: error reading standard input: $(reason "${expected#read:}")" ;;
    esac
    got_err=$(cat "$work/err")
    what="$way, $call $which ($site, call $n) failing with ${wait:+EAGAIN, then $wait with }$error"
    [ "$status" = "$want_status" ] || fail "$what: status $status, not $want_status"
    [ "$got_err" = "$want_err" ] || fail "$what: error output \"$got_err\", not \"$want_err\""
    case $output in
    whole) cmp -s "$work/out" "$work/whole" ;;
    banner) cmp -s "$work/out" "$work/banner" ;;
    empty) [ ! -s "$work/out" ] ;;
    part) cmp -s "$work/out" "$work/whole" || cmp "$work/out" "$work/whole" 2>&1 | grep -q EOF ;;
    esac || fail "$what: $(wc -c <"$work/out") bytes written, not $output of $(wc -c <"$work/whole")"
  done
done <<<"$cases"
echo "$runs runs, $failures failed"
[ "$failures" -eq 0 ] || exit 1
end_with_skips
