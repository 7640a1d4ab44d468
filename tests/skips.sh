# Sourced by the shell tests that use tools a machine may lack. A test runs what it can; when a
# tool it needs is missing it says so, and unless something failed it ends with skip_code, which
# tests/CMakeLists.txt gives CTest as SKIP_RETURN_CODE, so that the summary shows it as skipped
# rather than passed.
skip_code=77 # the code Automake's test drivers read as "skipped"
left_out=0

# Says what part of the test cannot run here, and why.
leave_out() { # WHY
  echo "SKIPPED: $*"
  left_out=$((left_out + 1))
}

# True when TOOL is installed; otherwise says what is left out without it.
have() { # TOOL WHAT_IS_LEFT_OUT
  command -v "$1" >/dev/null && return 0
  leave_out "$1 is not installed, so $2"
  return 1
}

# Ends a test that could not run at all.
skip_test() { # WHY
  echo "SKIPPED: $*"
  exit "$skip_code"
}

# Ends a test that ran what it could, and found no fault, as skipped when a part was left out.
end_with_skips() {
  [ "$left_out" -eq 0 ] || exit "$skip_code"
}
