# Sourced by the tests of the documents' examples (the README's and the manual page's), after
# skips.sh, windows_skips.sh and failures.sh. An example is a command and what it writes, its
# standard output and standard error together, as the document shows them.
#
#   check_example FOLDER BIN SECONDS COMMAND EXPECTED
#
# runs COMMAND in FOLDER, with BIN (where the test puts grovin) first on the PATH, no standard
# input, and at most SECONDS, and fails showing the difference when it writes anything
# else. A command that names zstd, xz or parallel is left out where that tool is missing, and one
# that Windows runs its own way (windows_differs) is said and not run there. Returns false for a
# command that was not run; `examples` counts those that were.
examples=0

# The lines of EXPECTED that ACTUAL lacks or adds, indented.
show_diff() { # EXPECTED ACTUAL
  diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") | sed 's/^/  /' || true
}

check_example() { # FOLDER BIN SECONDS COMMAND EXPECTED
  local folder=$1 bin=$2 seconds=$3 command=$4 expected=$5 tool why actual
  for tool in zstd xz parallel; do
    if [[ " $command " =~ [^[:alnum:]_-]$tool[^[:alnum:]_.-] ]] && ! command -v "$tool" >/dev/null; then
      leave_out "$tool is not installed, so this is not run: $command"
      return 1
    fi
  done
  if why=$(windows_differs "$command"); then
    # No skip: the README says how Windows differs here.
    echo "NOT ON WINDOWS: $why: $command"
    return 1
  fi
  examples=$((examples + 1))
  actual=$(cd "$folder" && PATH="$bin:$PATH" timeout "$seconds" bash -c "$command" 2>&1 \
    </dev/null) || true
  if [ "$actual" != "$expected" ]; then
    fail "$command"
    show_diff "$expected" "$actual"
  fi
  return 0
}
