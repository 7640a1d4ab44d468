#!/usr/bin/env bash
# The README's example of spreading the runs over several hosts reached by ssh gives the outputs
# of one run per trace, against an ssh server of the test's own: host1 and host2 are both an sshd
# on a loopback port, with keys made for the run, whose sessions start in a folder of the test's
# and, as a shell's profile may, write words of their own to standard error. The example runs on
# traces larger than a pipe holds, whose names hold blanks, quotes and a leading dash, and must
# fail, leaving no output of the runs that failed, when a host is down, when grovin fails on a
# host, when a trace cannot be read, and, run as root, when selected/ is on a file system that
# fills up. Each run that fails prints one line, for the first step that failed: the steps before
# it, which then write into a pipe that nobody reads, must not be blamed. In a traces/ with no
# trace it runs nothing and ends with status 0. Skipped, saying why, where sshd, ssh or parallel
# is missing, or where sshd will not start.
#   many_hosts_test.sh README GROVIN
set -eu
readme=$1
grovin=$(readlink -f "$2")
. "$(dirname "$0")/skips.sh"
sshd=/usr/sbin/sshd
[ -x "$sshd" ] || skip_test "$sshd is not installed (Debian: openssh-server)"
for tool in ssh ssh-keygen parallel; do
  command -v "$tool" >/dev/null || skip_test "$tool is not installed (Debian: openssh-client, parallel)"
done
real_ssh=$(command -v ssh)
real_cat=$(command -v cat)
work=$(mktemp -d)
# The paths go into the servers' configuration and into the command that the hosts' shell runs,
# unquoted.
for path in "$work" "$grovin"; do
  [[ "$path" =~ ^[A-Za-z0-9_./+-]+$ ]] || { rm -rf "$work"; skip_test "the path $path is not plain"; }
done
ssh_config=$work/ssh_config
mounted=
cleanup() {
  local host
  for host in host1 host2 broken dead; do
    "$real_ssh" -F "$ssh_config" -O exit "$host" >/dev/null 2>&1 || true
  done
  if [ -s "$work/sshd.pid" ]; then
    kill "$(cat "$work/sshd.pid")" 2>/dev/null || true
  fi
  [ -z "$mounted" ] || umount "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/failures.sh"

# The example: the block that runs ssh, from "Many traces at once" to the end of its chapter.
awk -v out="$work/block.sh" '
  /^#+ / && !in_block { if ($0 == "### Many traces at once") in_section = 1; else if ($0 !~ /^###/) in_section = 0 }
  in_section && /^```sh$/ { n++; lines = ""; in_block = 1; next }
  in_block && /^```$/ { in_block = 0; if (lines ~ /ssh /) { printf "%s", lines > out; found++ } next }
  in_block { lines = lines $0 "\n" }
  END { exit found != 1 }
' "$readme" || { echo "FAILED: not one sh block that runs ssh from \"Many traces at once\" to the end of its chapter"; exit 1; }
grep -q 'grovin ' "$work/block.sh" || { echo "FAILED: the example runs no grovin"; exit 1; }
grep -q 'set -- host1 host2;' "$work/block.sh" || { echo "FAILED: the example does not run on host1 host2"; exit 1; }
codes=$(sed -n 's/.*ssh .*grovin \([^ <>|]*\) .*/\1/p' "$work/block.sh")
[ "$(wc -l <<<"$codes")" -eq 1 ] && [ -n "$codes" ] || { echo "FAILED: not one ssh ... grovin CODES in the example"; exit 1; }
# The hosts' sessions do not have the build in their PATH.
sed -i "s|\(ssh [^|]*\)grovin |\1$grovin |" "$work/block.sh"

# The server: its own host key, the user's key made for the run, and sessions that start in
# remote/ (the hosts' home), logging which host each was and what it was asked to run, after
# words of a login of their own on standard error. The host named broken runs each command with
# standard input closed, so that grovin fails there.
mkdir "$work/remote"
ssh-keygen -q -t ed25519 -N '' -C grovin-test-host -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -C grovin-test-user -f "$work/user_key"
# Run as root, sshd needs the empty folder that Debian's service makes when it starts.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -m 755 /run/sshd
fi
cat >"$work/session.sh" <<EOF
cd $work/remote && HOME=$work/remote && export HOME
echo "\$TEST_HOST \$SSH_ORIGINAL_COMMAND" >>$work/remote.log
echo "Welcome to \$TEST_HOST, a login's own words" >&2
if [ "\$TEST_HOST" = broken ]; then
  exec "\$SHELL" -c "\$SSH_ORIGINAL_COMMAND" <&-
fi
exec "\$SHELL" -c "\$SSH_ORIGINAL_COMMAND"
EOF
start_sshd() { # PORT
  cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1:$1
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/user_key.pub
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AcceptEnv TEST_HOST
ForceCommand . $work/session.sh
EOF
  "$sshd" -f "$work/sshd_config" -E "$work/sshd.log"
}
# A free port: sshd stops before it forks when it cannot listen, so another one is tried.
started=no
for try in 1 2 3 4 5 6 7 8; do
  port=$((20000 + RANDOM % 40000))
  if start_sshd "$port"; then
    started=yes
    break
  fi
  grep -q 'Address already in use' "$work/sshd.log" || break
done
[ "$started" = yes ] || skip_test "sshd will not start: $(tail -n 3 "$work/sshd.log" | tr '\n' ' ')"

# A host that is down: a loopback port where nothing listens.
dead_port=
for try in 1 2 3 4 5 6 7 8; do
  candidate=$((20000 + RANDOM % 40000))
  [ "$candidate" != "$port" ] || continue
  if ! (: <"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    dead_port=$candidate
    break
  fi
done
[ -n "$dead_port" ] || skip_test "no loopback port found where nothing listens"

# One connection for each host, opened here, that every session of the run shares, to spare a
# key exchange each; the host's name goes with each session.
cat <<EOF >"$ssh_config"
Host dead
  Port $dead_port
EOF
for host in host1 host2 broken; do
  cat <<EOF
Host $host
  SetEnv TEST_HOST=$host
  ControlPath $work/control-$host
EOF
done >>"$ssh_config"
cat >>"$ssh_config" <<EOF
Host *
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $work/user_key
  IdentitiesOnly yes
  BatchMode yes
  StrictHostKeyChecking no
  UserKnownHostsFile $work/known_hosts
  LogLevel ERROR
  ControlMaster auto
  ControlPersist 60
EOF
for host in host1 host2 broken; do
  for try in $(seq 50); do
    "$real_ssh" -F "$ssh_config" "$host" true 2>"$work/ssh.err" && break
    [ "$try" -lt 50 ] || skip_test "no login to the loopback sshd: $(tr '\n' ' ' <"$work/ssh.err")"
    sleep 0.1
  done
done
status=0
"$real_ssh" -F "$ssh_config" dead true 2>/dev/null || status=$?
[ "$status" -eq 255 ] || skip_test "ssh to a port where nothing listens ended with status $status, not 255"
# The example's ssh reads this configuration; its cat fails on the trace named "unreadable", as a
# read error would, after half of it.
mkdir "$work/bin"
printf '#!/bin/sh\nexec %s -F %s "$@"\n' "$real_ssh" "$ssh_config" >"$work/bin/ssh"
cat >"$work/bin/cat" <<EOF
#!/bin/sh
case \${1-} in
*unreadable*) head -c \$((\$(stat -c %s "\$1") / 2)) "\$1"; echo "cat: \$1: Input/output error" >&2; exit 1 ;;
esac
exec $real_cat "\$@"
EOF
chmod +x "$work/bin/ssh" "$work/bin/cat"

# Traces of blocks with codes around the selected ones (sample_traces.sh), each 25 times as long
# as the sample, which is more than a pipe holds (64 KiB on Linux): a step that stops reading
# makes the one before it fail.
. "$(dirname "$0")/sample_traces.sh"
traces=$work/model/traces
mkdir -p "$traces" "$work/expected"
trace 1 25 >"$traces/first.probex"
trace 2 25 >"$traces/with blanks.probex"
trace 3 25 >"$traces/it's \"quoted\".probex"
trace 4 25 >"$traces/-dash.probex"
trace 5 25 | head -c -1 >"$traces/no line end.probex"
trace 6 25 >"$traces/sixth.probex"
for file in "$traces"/*.probex; do
  "$grovin" "$codes" <"$file" >"$work/expected/${file##*/}"
done
count=$(ls "$work/expected" | wc -l)

# Runs BLOCK in a fresh copy of the model as DIR, with selected/ on a file system of 1 MiB with
# room for two pages left when FULL is given; what it writes goes to DIR.out, its status to
# $status. Each run's shell is sh, as on Debian, dash.
run_block() { # BLOCK DIR [FULL]
  cp -r "$work/model" "$2"
  if [ -n "${3-}" ]; then
    mkdir "$2/selected"
    mount -t tmpfs -o size=1m tmpfs "$2/selected"
    mounted=$2/selected
    head -c 2M /dev/zero >"$2/selected/filler" 2>/dev/null || true
    truncate -s -8192 "$2/selected/filler"
  fi
  : >"$work/remote.log"
  status=0
  (cd "$2" && HOME="$2" PATH="$work/bin:$PATH" PARALLEL_SHELL=sh bash -eu "$1") \
    >"$2.out" 2>&1 </dev/null || status=$?
}
# The lines of DIR.out that tell of a failure, grovin's or the recipe's own, but for those about
# the traces named. Anything else is left alone: a login on the hosts may write words of its own
# (a profile's, or those of the test's hosts) to standard error, and they are not the recipe's.
other_messages() { # DIR [NAME...]
  local dir=$1 name
  shift
  grep -E $'^traces/[^\t]*\t(failed |error |grovin: )' "$dir.out" | while IFS= read -r line; do
    for name in "$@"; do
      [[ "$line" == "traces/$name"$'\t'* ]] && continue 2
    done
    printf '%s\n' "$line"
  done
}
# DIR/selected holds the outputs of one run per trace but for those named, which are missing,
# and nothing else.
check_outputs() { # WHAT DIR [NAME...]
  local what=$1 dir=$2 name file
  shift 2
  for name in "$work"/expected/*; do
    name=${name##*/}
    if [[ " $* " == *" $name "* ]]; then
      [ ! -e "$dir/selected/$name" ] || fail "$what: selected/$name was left"
    else
      cmp -s "$work/expected/$name" "$dir/selected/$name" || fail "$what: selected/$name is wrong or missing"
    fi
  done
  for file in "$dir"/selected/*; do
    name=${file##*/}
    [ "$name" = filler ] || [ -e "$work/expected/$name" ] || fail "$what: selected/$name was left"
  done
}

run_block "$work/block.sh" "$work/as-written"
others=$(other_messages "$work/as-written")
if [ "$status" -ne 0 ] || [ -n "$others" ]; then
  fail "as written, the example ended with status $status and wrote:"
  cat "$work/as-written.out"
fi
check_outputs "as written" "$work/as-written"
for host in host1 host2; do
  runs=$(grep -c "^$host .*grovin" "$work/remote.log" || true)
  [ "$runs" -gt 0 ] || fail "as written, no run went to $host"
done
remote_runs=$(grep -c grovin "$work/remote.log" || true)
[ "$remote_runs" -eq "$count" ] || fail "as written, $remote_runs runs for $count traces went to the hosts"
left=$(cd "$work/remote" && find . -mindepth 1)
[ -z "$left" ] || fail "the example left files on the hosts: $left"

# The lines in which the example says that a run failed, sorted, and checked against LINE for each
# trace named: one line a run that failed, for its first step that failed, and none for the others.
# The lines of the tools (ssh, cat, grovin) beside them are theirs, and not counted.
check_reports() { # WHAT DIR LINE [NAME...]
  local what=$1 dir=$2 line=$3 name want got
  shift 3
  got=$(grep -E $'^traces/[^\t]*\tfailed' "$dir.out" | sort || true)
  want=$(for name in "$@"; do printf 'traces/%s\t%s\n' "$name" "$line"; done | sort)
  if [ "$got" != "$want" ]; then
    fail "$what: the example reported, in place of one \"$line\" a run that failed there:"
    diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") | sed 's/^/  /' | cat -A
  fi
}
# The traces named at the start of the lines of DIR.out that match PATTERN after the tab.
traces_in() { # DIR PATTERN
  grep -E $'^traces/[^\t]*\t'"$2" "$1.out" | sed 's|^traces/||; s/\t.*//' | sort -u || true
}

# A host is down: each run sent there fails as ssh failing, not as the local cat that was still
# sending the trace, and leaves no output.
sed 's/set -- host1 host2;/set -- host1 dead;/' "$work/block.sh" >"$work/dead.sh"
run_block "$work/dead.sh" "$work/dead"
mapfile -t dead_names < <(traces_in "$work/dead" 'ssh: connect to host')
if [ -z "${dead_names[0]-}" ]; then
  fail "with a host that is down, no run went there: $(cat "$work/dead.out")"
else
  [ "$status" -eq "${#dead_names[@]}" ] ||
    fail "with ${#dead_names[@]} runs sent to a host that is down, the example ended with status $status"
  check_reports "with a host that is down" "$work/dead" "failed reaching dead" "${dead_names[@]}"
  check_outputs "with a host that is down" "$work/dead" "${dead_names[@]}"
fi

# grovin fails on one of the two hosts: each of its runs fails as grovin failing, and leaves no
# output.
sed 's/set -- host1 host2;/set -- host1 broken;/' "$work/block.sh" >"$work/broken.sh"
run_block "$work/broken.sh" "$work/broken"
mapfile -t failed_names < <(traces_in "$work/broken" 'grovin: error reading standard input')
broken_runs=$(grep -c '^broken ' "$work/remote.log" || true)
[ "$broken_runs" -gt 0 ] || fail "with a host where grovin fails, no run went there"
[ "$status" -eq "$broken_runs" ] || fail "with $broken_runs runs failing on a host, the example ended with status $status"
[ "${#failed_names[@]}" -eq "$broken_runs" ] ||
  fail "with a host where grovin fails, its messages do not name the $broken_runs traces: $(cat "$work/broken.out")"
check_reports "with a host where grovin fails" "$work/broken" "failed running grovin on broken" "${failed_names[@]}"
check_outputs "with a host where grovin fails" "$work/broken" "${failed_names[@]}"

# A trace that cannot be read to its end.
mv "$traces/with blanks.probex" "$traces/with blanks unreadable.probex"
cp "$work/expected/with blanks.probex" "$work/expected/with blanks unreadable.probex"
rm "$work/expected/with blanks.probex"
run_block "$work/block.sh" "$work/unreadable"
[ "$status" -eq 1 ] || fail "with a trace that cannot be read, the example ended with status $status, not 1"
check_reports "with a trace that cannot be read" "$work/unreadable" "failed reading" "with blanks unreadable.probex"
check_outputs "with a trace that cannot be read" "$work/unreadable" "with blanks unreadable.probex"
mv "$traces/with blanks unreadable.probex" "$traces/with blanks.probex"
mv "$work/expected/with blanks unreadable.probex" "$work/expected/with blanks.probex"

# selected/ fills up: the runs whose output has no room fail as the write failing, not as ssh or
# the local cat before it, and leave no output. One trace, of 8 MiB, selects every block: ssh
# gives up when the output it holds for a write that failed passes a few MiB, and the cat that
# feeds it fails in turn.
if [ "$(id -u)" -ne 0 ] || ! mkdir "$work/mount-try" ||
  ! mount -t tmpfs -o size=1m tmpfs "$work/mount-try" 2>/dev/null; then
  leave_out "no tmpfs can be mounted here (it takes root), so selected/ is not filled up"
else
  umount "$work/mount-try"
  awk -v code="${codes%%,*}" 'BEGIN {
    print "Probex trace capture, large"
    for (i = 0; i < 150000; i++) printf "/* start TP 0x%04X */\n  ts=%d data data data data\n", code, i
  }' >"$traces/large.probex"
  "$grovin" "$codes" <"$traces/large.probex" >"$work/expected/large.probex"
  run_block "$work/block.sh" "$work/full" full
  made=$(find "$work/full/selected" -type f ! -name filler -printf '%f\n' | sort)
  missing=$(find "$work/expected" -type f -printf '%f\n' | grep -v -x -F -f <(printf '%s\n' "$made") || true)
  mapfile -t missing_names <<<"$missing"
  check_outputs "with selected/ full" "$work/full" "${missing_names[@]}"
  umount "$work/full/selected"
  mounted=
  if [ -z "$missing" ]; then
    fail "with selected/ full, every output was written"
  else
    [ "$status" -eq "${#missing_names[@]}" ] ||
      fail "with selected/ full and ${#missing_names[@]} outputs not written, the example ended with status $status"
    check_reports "with selected/ full" "$work/full" "failed writing" "${missing_names[@]}"
  fi
  rm "$traces/large.probex" "$work/expected/large.probex"
fi

# No trace at all: nothing to do, and nothing to say.
rm "$traces"/*
run_block "$work/block.sh" "$work/empty"
others=$(other_messages "$work/empty")
if [ "$status" -ne 0 ] || [ -n "$others" ] || [ -n "$(ls "$work/empty/selected")" ]; then
  fail "with no trace in traces/, the example ended with status $status, made $(ls "$work/empty/selected" | wc -l) files and wrote:"
  cat "$work/empty.out"
fi
[ ! -s "$work/remote.log" ] || fail "with no trace in traces/, the example ran on the hosts: $(cat "$work/remote.log")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "many hosts: the example gave the outputs of one run per trace on two hosts, and failed," \
  "leaving no output of the runs that failed and naming only the first step that failed, when a" \
  "host was down, when grovin failed on a host, when a trace could not be read and when selected/" \
  "filled up; with no trace it ran nothing"
end_with_skips
