# Sourced by the tests of documented examples, after skips.sh: what a Windows build, run under
# Wine, does its own way. `windows_differs COMMAND` prints why and succeeds for such a command,
# when the tests run with GROVIN_SYSTEM=Windows; the caller leaves it out, saying so. The README
# says how Windows differs there, so leaving such an example out is no skip.
windows_differs() {
  [ "${GROVIN_SYSTEM:-}" = Windows ] || return 1
  case $1 in
  *'>/dev/full'*) echo "Windows has its own words for a full disk" ;;
  *'grovin 12 <examples;'*) echo "Windows has its own words for a folder as input" ;;
  *'PIPESTATUS'*) echo "Windows has no SIGPIPE: a closed pipe ends the run with status 2 there" ;;
  *'$(cat codes.txt) <examples/'*) echo "a Windows command line holds at most 32767 characters" ;;
  *) return 1 ;;
  esac
}
