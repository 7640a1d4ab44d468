#!/usr/bin/env bash
# The README's example of spreading the runs over several hosts with GNU parallel gives the outputs
# of one run per trace, against an ssh server of the test's own: host1 and host2 are both an sshd
# on a loopback port, with keys made for the run, whose sessions start in a folder of the test's.
# The example runs as written and with every run sent to the hosts, on traces whose names hold
# blanks, quotes and a leading dash, and must fail when a remote run fails (a folder as input) or
# an output cannot be written. Skipped, saying why, where sshd, ssh, rsync or parallel is missing,
# or where sshd will not start.
#   many_hosts_test.sh README GROVIN
set -eu
readme=$1
grovin=$(readlink -f "$2")
. "$(dirname "$0")/skips.sh"
sshd=/usr/sbin/sshd
[ -x "$sshd" ] || skip_test "$sshd is not installed (Debian: openssh-server)"
for tool in ssh ssh-keygen rsync parallel; do
  command -v "$tool" >/dev/null || skip_test "$tool is not installed (Debian: openssh-client, rsync, parallel)"
done
work=$(mktemp -d)
# The paths go into the servers' configuration and into the command that parallel hands to the
# hosts' shell, unquoted.
for path in "$work" "$grovin"; do
  [[ "$path" =~ ^[A-Za-z0-9_./+-]+$ ]] || { rm -rf "$work"; skip_test "the path $path is not plain"; }
done
ssh_config=$work/ssh_config
cleanup() {
  ssh -F "$ssh_config" -O exit host1 >/dev/null 2>&1 || true
  if [ -s "$work/sshd.pid" ]; then
    kill "$(cat "$work/sshd.pid")" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The example: the block of "Many traces at once" that names hosts.
awk -v out="$work/block.sh" '
  /^## / { in_section = ($0 == "## Many traces at once") }
  in_section && /^```sh$/ { n++; lines = ""; in_block = 1; next }
  in_block && /^```$/ { in_block = 0; if (lines ~ /parallel -S/) { printf "%s", lines > out; found++ } next }
  in_block { lines = lines $0 "\n" }
  END { exit found != 1 }
' "$readme" || { echo "FAILED: not one sh block with 'parallel -S' in \"Many traces at once\""; exit 1; }
grep -q 'grovin ' "$work/block.sh" || { echo "FAILED: the example runs no grovin"; exit 1; }
codes=$(sed -n 's/.*grovin \([^ <>]*\) [<>].*/\1/p' "$work/block.sh")
# The hosts' sessions do not have the build in their PATH.
sed -i "s|grovin |$grovin |g" "$work/block.sh"

# The server: its own host key, the user's key made for the run, and sessions that start in
# remote/ (the hosts' home), logging what each was asked to run.
mkdir "$work/remote"
ssh-keygen -q -t ed25519 -N '' -C grovin-test-host -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -C grovin-test-user -f "$work/user_key"
# Run as root, sshd needs the empty folder that Debian's service makes when it starts.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -m 755 /run/sshd
fi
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
ForceCommand cd $work/remote && HOME=$work/remote && export HOME && echo "\$SSH_ORIGINAL_COMMAND" >>$work/remote.log && exec "\$SHELL" -c "\$SSH_ORIGINAL_COMMAND"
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

# One connection that every session of the run shares, to spare a key exchange each.
cat >"$ssh_config" <<EOF
Host host1 host2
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
  ControlPath $work/control
  ControlPersist 60
EOF
for try in $(seq 50); do
  ssh -F "$ssh_config" host1 true 2>"$work/ssh.err" && break
  [ "$try" -lt 50 ] || skip_test "no login to the loopback sshd: $(tr '\n' ' ' <"$work/ssh.err")"
  sleep 0.1
done

# Traces of blocks with codes around the selected ones, different for each seed.
trace() { # SEED
  awk -v seed="$1" 'BEGIN {
    print "Probex trace capture " seed
    for (i = 0; i < 40 + seed * 7; i++) {
      printf "/* start TP 0x%04X */\n", (i * 7 + seed) % 40
      for (j = 0; j <= (i + seed) % 4; j++) print "  ts=" i "." j " data " seed
    }
  }'
}
traces=$work/model/traces
mkdir -p "$traces" "$work/expected"
trace 1 >"$traces/first.probex"
trace 2 >"$traces/with blanks.probex"
trace 3 >"$traces/it's \"quoted\".probex"
trace 4 >"$traces/-dash.probex"
trace 5 | head -c -1 >"$traces/no line end.probex"
for file in "$traces"/*.probex; do
  "$grovin" "$codes" <"$file" >"$work/expected/${file##*/}"
done
outputs=("$work"/expected/*)
count=${#outputs[@]}

# Runs BLOCK in a fresh copy of the model as DIR; what it writes goes to DIR.out, its status to
# $status. Two runs at a time on each host: with as many as it has cores, parallel first tries
# how many logins the server takes, some sixty of them.
run_block() { # BLOCK DIR
  cp -r "$work/model" "$2"
  : >"$work/remote.log"
  status=0
  (cd "$2" && HOME="$2" PARALLEL=-j2 PARALLEL_SSH="ssh -F $ssh_config" bash -eu "$1") \
    >"$2.out" 2>&1 </dev/null || status=$?
}
# The outputs in DIR/selected are those of one run per trace, but for those named, with no
# message beside them, and no copy is left on the hosts.
check_outputs() { # WHAT DIR [NAME...]
  local what=$1 dir=$2 name
  shift 2
  for name in "$work"/expected/*; do
    name=${name##*/}
    [[ " $* " == *" $name "* ]] && continue
    cmp -s "$work/expected/$name" "$dir/selected/$name" || fail "$what: selected/$name is wrong or missing"
    [ ! -s "$dir/selected/$name.err" ] || fail "$what: selected/$name.err holds $(cat "$dir/selected/$name.err")"
  done
}

run_block "$work/block.sh" "$work/as-written"
if [ "$status" -ne 0 ] || [ -s "$work/as-written.out" ]; then
  fail "as written, the example ended with status $status and wrote:"
  cat "$work/as-written.out"
fi
check_outputs "as written" "$work/as-written"

sed 's/-S :,/-S /' "$work/block.sh" >"$work/remote-only.sh"
grep -q -- '-S host1,host2 ' "$work/remote-only.sh" || fail "the example does not run on :,host1,host2"
run_block "$work/remote-only.sh" "$work/remote-only"
if [ "$status" -ne 0 ] || [ -s "$work/remote-only.out" ]; then
  fail "on the hosts alone, the example ended with status $status and wrote:"
  cat "$work/remote-only.out"
fi
check_outputs "on the hosts alone" "$work/remote-only"
remote_runs=$(grep -c GNU_Parallel_worker "$work/remote.log" || true)
[ "$remote_runs" -eq "$count" ] || fail "on the hosts alone, $remote_runs of $count traces ran there"
left=$(cd "$work/remote" && find . -mindepth 1)
[ -z "$left" ] || fail "the copies on the hosts were not removed: $left"

# A folder named as a trace makes grovin end with status 2 on the host it went to.
mkdir "$work/model/traces/a folder.probex"
run_block "$work/remote-only.sh" "$work/remote-fails"
[ "$status" -ne 0 ] || fail "the example ended with status 0 when a run on a host failed"
# The reason is the system's words (Windows has its own), after grovin's prefix.
grep -qs '^error reading standard input: ' "$work/remote-fails/selected/a folder.probex.err" ||
  fail "the failed run's messages are not in selected/a folder.probex.err"
check_outputs "with a run that fails" "$work/remote-fails"
rmdir "$work/model/traces/a folder.probex"

# An output that cannot be written: its place is taken by a folder.
mkdir -p "$work/model/selected/with blanks.probex"
run_block "$work/remote-only.sh" "$work/output-fails"
[ "$status" -ne 0 ] || fail "the example ended with status 0 when an output could not be written"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "many hosts: the example gave the outputs of one run per trace, $count of them on the hosts" \
  "alone, and failed with a failing run or an output that could not be written"
