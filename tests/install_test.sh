#!/usr/bin/env bash
# `cmake --install` into a scratch prefix gives bin/grovin and its manual page, and the installed
# program filters the sample trace.
#   install_test.sh BUILD_DIR SOURCE_DIR [EMULATOR...]   (what runs a cross build's binary)
set -eu
build=$1
source=$2
shift 2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/grovin" || { echo "FAILED: no bin/grovin"; exit 1; }
test -f "$prefix/share/man/man1/grovin.1" || { echo "FAILED: no share/man/man1/grovin.1"; exit 1; }

"$@" "$prefix/bin/grovin" 12,13 <"$source/examples/sample.probex" >"$prefix/out"
if ! cmp -s "$prefix/out" "$source/examples/sample.12-13.probex"; then
  echo "FAILED: the installed grovin filters the sample differently:"
  diff "$source/examples/sample.12-13.probex" "$prefix/out" || true
  exit 1
fi
echo "installed and ran from $prefix"
