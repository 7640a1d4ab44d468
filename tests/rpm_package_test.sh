#!/usr/bin/env bash
# `cpack -G RPM` makes an RPM with the build's version, the licence MIT, a packager and the
# package's own description, holding the same files as the .deb and owning no folder of the
# system's, where every relative link of the documents leads to a file beside them; rpmlint reports
# no error but the missing signature (which takes a release manager's key); it installs into a
# scratch root, where the program filters the sample trace, and `rpm -e` takes away all it brought.
# Its build time, its changelog's newest entry and its manual page carry the build's date, even when
# cpack runs with a SOURCE_DATE_EPOCH of its own. The build folder's install_manifest.txt stays as
# it was.
#   rpm_package_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/manifest_watch.sh"
. "$(dirname "$0")/skips.sh"
. "$(dirname "$0")/doc_links.sh"
command -v rpmbuild >/dev/null || skip_test "rpmbuild is not installed (Debian: rpm), so no RPM can be made"
# A SOURCE_DATE_EPOCH that is not the build's date (a day in 1970) must date nothing.
SOURCE_DATE_EPOCH=86400 make_package RPM
rpm=$(ls "$work"/out/*.rpm)
rpm -qpi "$rpm"

recorded() { sed -n "s/^set($1 \"\\{0,1\\}\\([^\"]*\\)\"\\{0,1\\})\$/\\1/p" "$build/doc/version.cmake"; }
version=$(recorded GROVIN_PACKAGE_VERSION)
maintainer=$(sed -n 's/^GROVIN_MAINTAINER:[A-Z]*=//p' "$build/CMakeCache.txt")
tag() { rpm -qp --qf "%{$1}" "$rpm"; }
[ "$(basename "$rpm")" = "grovin-$version-1.$(uname -m).rpm" ] ||
  fail "the package is $(basename "$rpm"), for the version $version"
[ "$(tag NAME)" = grovin ] || fail "Name is '$(tag NAME)'"
[ "$(tag VERSION)" = "$version" ] || fail "Version is '$(tag VERSION)', not '$version'"
[ "$(tag RELEASE)" = 1 ] || fail "Release is '$(tag RELEASE)'"
[ "$(tag LICENSE)" = MIT ] || fail "License is '$(tag LICENSE)', not the SPDX name MIT"
[ "$(tag PACKAGER)" = "$maintainer" ] || fail "Packager is '$(tag PACKAGER)', not '$maintainer'"
[[ "$(tag DESCRIPTION)" == "grovin copies a Probex trace"* ]] ||
  fail "the description is not the package's own: $(tag DESCRIPTION)"
[ "$(tag PREFIXES)" = "(none)" ] || fail "the package is relocatable: $(tag PREFIXES)"
epoch=$(recorded GROVIN_SOURCE_EPOCH)
[ "$(tag BUILDTIME)" = "$epoch" ] ||
  fail "the build time $(tag BUILDTIME) is not the build's date, $epoch"
newest=$(rpm -qp --changelog "$rpm" | head -n 1)
[[ "$newest" == *" - $version-1" ]] || fail "the changelog's newest entry is '$newest'"
[[ "$newest" == "* $(LC_ALL=C date -u -d "@$epoch" '+%a %b %d %Y') "* ]] ||
  fail "the changelog's newest entry is not dated $(date -u -d "@$epoch" +%F): '$newest'"

# The .deb's files, each with its mode and owner, and no folder but the package's own.
expected="-rwxr-xr-x root/root /usr/bin/grovin
drwxr-xr-x root/root /usr/share/doc/grovin
-rw-r--r-- root/root /usr/share/doc/grovin/README.md.gz
-rw-r--r-- root/root /usr/share/doc/grovin/changelog.gz
-rw-r--r-- root/root /usr/share/doc/grovin/copyright
drwxr-xr-x root/root /usr/share/doc/grovin/doc
-rw-r--r-- root/root /usr/share/doc/grovin/doc/design.md.gz
-rw-r--r-- root/root /usr/share/doc/grovin/doc/performance.md.gz
-rw-r--r-- root/root /usr/share/man/man1/grovin.1.gz"
actual=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILEUSERNAME}/%{FILEGROUPNAME} %{FILENAMES}\n]' "$rpm")
[ "$actual" = "$expected" ] || fail "the files, their modes or owners differ:
$(diff <(echo "$expected") <(echo "$actual"))"

# The same bytes as an install of the build, the program aside, which rpmbuild strips again.
cmake --install "$build" --component grovin --prefix "$work/installed/usr" >/dev/null
rpm2cpio "$rpm" | (mkdir "$work/unpacked" && cd "$work/unpacked" && cpio -idm --quiet)
for file in usr/share/doc/grovin/README.md.gz usr/share/doc/grovin/changelog.gz \
  usr/share/doc/grovin/copyright usr/share/doc/grovin/doc/{design,performance}.md.gz \
  usr/share/man/man1/grovin.1.gz; do
  cmp -s "$work/installed/$file" "$work/unpacked/$file" || fail "/$file differs from the build's"
done
check_doc_links "$work/unpacked/usr/share/doc/grovin" "the RPM"
page_day=$(gzip -dc "$work/unpacked/usr/share/man/man1/grovin.1.gz" |
  sed -n '1s/^\.TH GROVIN 1 \([^ ]*\) .*/\1/p')
[ "$page_day" = "$(date -u -d "@$epoch" +%F)" ] ||
  fail "the manual page is dated '$page_day', not $(date -u -d "@$epoch" +%F)"
if readelf -S "$work/unpacked/usr/bin/grovin" | grep -qE ' \.(symtab|debug_[a-z]+) '; then
  fail "the binary is not stripped of symbols and debug information"
fi

# rpmlint, configured as Fedora is for manual pages and licences (packaging/rpmlint.toml).
if have rpmlint "the package is not checked against its rules"; then
  rpmlint -c "$source/packaging/rpmlint.toml" "$rpm" >"$work/rpmlint.log" 2>&1 || true
  cat "$work/rpmlint.log"
  errors=$(grep ': E: ' "$work/rpmlint.log" | grep -v ': E: no-signature$' || true)
  [ -z "$errors" ] || fail "rpmlint: errors beside the signature:
$errors"
  grep -q '^ 1 packages and ' "$work/rpmlint.log" || fail "rpmlint checked no package"
fi

# Installed into a scratch root with its own database, then erased; rpm gives the files to root,
# which only root can do.
if [ "$(id -u)" -ne 0 ]; then
  leave_out "not root, so the package is not installed into a scratch root"
  [ "$failures" -eq 0 ] || exit 1
  end_with_skips
fi
root=$work/root
rpm --root "$root" --initdb
rpm --root "$root" --nodeps -i "$rpm" 2>"$work/rpm.log" || {
  cat "$work/rpm.log"
  fail "rpm -i failed"
}
"$root/usr/bin/grovin" 12,13 <"$source/examples/sample.probex" >"$work/filtered" ||
  fail "the installed grovin failed"
cmp -s "$work/filtered" "$source/examples/sample.12-13.probex" ||
  fail "the installed grovin filters the sample differently"
rpm --root "$root" -e grovin 2>"$work/rpm.log" || {
  cat "$work/rpm.log"
  fail "rpm -e failed"
}
left=$(cd "$root" && find usr -mindepth 1 \( -name grovin -o -name 'grovin.*' \))
[ -z "$left" ] || fail "rpm -e left $left"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "package $(basename "$rpm") is sound"
end_with_skips
