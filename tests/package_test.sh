#!/usr/bin/env bash
# `cpack -G DEB` makes a Debian package with the right metadata, the binary and the manual page,
# and the binary unpacked from it with `dpkg -x` filters the sample trace.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  exit 1
}
deb=$(ls "$work"/out/*.deb)
info=$(dpkg-deb --info "$deb")
contents=$(dpkg-deb --contents "$deb")
echo "$info"

field() { sed -n "s/^ $1: //p" <<<"$info"; }
[ "$(field Package)" = grovin ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 0.2.0 ] || fail "Version is '$(field Version)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
grep -q '^ Depends: .*libc6' <<<"$info" || fail "Depends does not name libc6 (dpkg-shlibdeps)"
[ -n "$(field Description)" ] || fail "no short description"
grep -q '^  grovin copies a Probex trace' <<<"$info" || fail "no long description"
grep -q ' \./usr/bin/grovin$' <<<"$contents" || fail "no /usr/bin/grovin in the package"
grep -q ' \./usr/share/man/man1/grovin\.1' <<<"$contents" || fail "no manual page in the package"

dpkg -x "$deb" "$work/root"
"$work/root/usr/bin/grovin" 12,13 <"$source/examples/sample.probex" >"$work/filtered" ||
  fail "the unpacked grovin failed"
cmp -s "$work/filtered" "$source/examples/sample.12-13.probex" ||
  fail "the unpacked grovin filters the sample differently"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "package $(basename "$deb") is sound"
