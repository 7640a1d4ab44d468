# Sourced by the shell tests that go on past a failure: each failure is said, and counted in
# `failures`, which the test looks at in the end.
failures=0

fail() { # WHAT
  echo "FAILED: $*"
  failures=$((failures + 1))
}
