#!/usr/bin/env bash
# Every test of the build has a name that can be copied into `ctest -R`: letters, digits and
# `_./` only, and no parameterised case known only by its index. A name that carried the bytes of
# a case's parameter ran to hundreds of characters and changed from one build to the next.
#   test_names_test.sh BUILD_DIR
set -eu
names=$(ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || { echo "FAILED: ctest lists no test in $1"; exit 1; }
bad=$(grep -v '^[A-Za-z0-9_./]*$' <<<"$names" || true)
unnamed=$(grep -E '/[0-9]+$' <<<"$names" || true)
if [ -n "$bad" ] || [ -n "$unnamed" ]; then
  [ -z "$bad" ] || printf 'FAILED: names with other characters than letters, digits and _./:\n%s\n' "$bad"
  [ -z "$unnamed" ] || printf 'FAILED: cases named by their index, with no name generator:\n%s\n' "$unnamed"
  exit 1
fi
echo "test names: all $(wc -l <<<"$names") are plain and name what they test"
