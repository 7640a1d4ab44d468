#!/usr/bin/env bash
# `cpack -G DEB` makes a Debian package with the right metadata and the version the build names,
# laid out as Debian policy wants (copyright, changelog, the README, the pages of doc/ and the
# manual page compressed, modes, owners, a stripped binary), where every relative link of the
# documents leads to a file beside them, that lintian accepts with no error and no warning, and the
# binary unpacked from it with `dpkg -x` filters the sample trace. The package carries one date: its
# manual page's, its changelog's newest entry's, every file's time stamp and a snapshot version's
# day agree, even when cpack runs with a SOURCE_DATE_EPOCH of its own. The build folder's
# install_manifest.txt, which lists what the user last installed, stays as it was.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/manifest_watch.sh"
. "$(dirname "$0")/skips.sh"
. "$(dirname "$0")/doc_links.sh"
command -v dpkg-shlibdeps >/dev/null ||
  skip_test "dpkg-shlibdeps is not installed (Debian: dpkg-dev), so no .deb can be made"
# A SOURCE_DATE_EPOCH that is not the build's date (a day in 1970) must date nothing.
SOURCE_DATE_EPOCH=86400 make_package DEB
deb=$(ls "$work"/out/*.deb)
version=$(sed -n 's/^set(GROVIN_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/doc/version.cmake")
epoch=$(sed -n 's/^set(GROVIN_SOURCE_EPOCH \([0-9]*\))$/\1/p' "$build/doc/version.cmake")
day=$(date -u -d "@$epoch" +%F)
[ "$(basename "$deb")" = "grovin_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the package is $(basename "$deb"), for the version $version"
info=$(dpkg-deb --info "$deb")
contents=$(dpkg-deb --contents "$deb")
echo "$info"
echo "$contents"

field() { sed -n "s/^ $1: //p" <<<"$info"; }
[ "$(field Package)" = grovin ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
grep -q '^ Depends: .*libc6' <<<"$info" || fail "Depends does not name libc6 (dpkg-shlibdeps)"
[ -n "$(field Description)" ] || fail "no short description"
grep -q '^  grovin copies a Probex trace' <<<"$info" || fail "no long description"

# Every file the package holds, with its mode; all of them belong to root.
expected="drwxr-xr-x ./usr/
drwxr-xr-x ./usr/bin/
-rwxr-xr-x ./usr/bin/grovin
drwxr-xr-x ./usr/share/
drwxr-xr-x ./usr/share/doc/
drwxr-xr-x ./usr/share/doc/grovin/
-rw-r--r-- ./usr/share/doc/grovin/README.md.gz
-rw-r--r-- ./usr/share/doc/grovin/changelog.gz
-rw-r--r-- ./usr/share/doc/grovin/copyright
drwxr-xr-x ./usr/share/doc/grovin/doc/
-rw-r--r-- ./usr/share/doc/grovin/doc/design.md.gz
-rw-r--r-- ./usr/share/doc/grovin/doc/performance.md.gz
drwxr-xr-x ./usr/share/man/
drwxr-xr-x ./usr/share/man/man1/
-rw-r--r-- ./usr/share/man/man1/grovin.1.gz"
actual=$(awk '{ print $1, $6 }' <<<"$contents" | sort -k 2)
[ "$actual" = "$expected" ] || fail "the files or their modes differ:
$(diff <(echo "$expected") <(echo "$actual"))"
owners=$(awk '{ print $2 }' <<<"$contents" | sort -u)
[ "$owners" = root/root ] || fail "owners are not all root/root: $owners"

dpkg -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/grovin
page=$work/root/usr/share/man/man1/grovin.1.gz

if readelf -S "$work/root/usr/bin/grovin" | grep -qE ' \.(symtab|debug_[a-z]+|comment) '; then
  fail "the binary is not stripped of symbols, debug information and .comment"
fi

# gzip -9n: no file name (flags 0), no time stamp (0), best compression (2) in the header.
gzip_header() { od -A n -t u1 -j 3 -N 6 "$1" | tr -s ' ' | sed 's/^ //; s/ $//'; }
for gz in "$doc/changelog.gz" "$doc/README.md.gz" "$doc"/doc/*.md.gz "$page"; do
  [ "$(gzip_header "$gz")" = "0 0 0 0 0 2" ] ||
    fail "${gz#"$work/root"} is not compressed with gzip -9n"
done
# man/grovin.1, dated with the build's day, its footer naming the version.
sed "1s/^\(\.TH GROVIN 1 \)[0-9-]* \"grovin [^\"]*\"/\1$day \"grovin $version\"/" \
  "$source/man/grovin.1" >"$work/grovin.1"
gzip -dc "$page" | cmp -s - "$work/grovin.1" ||
  fail "the manual page differs from man/grovin.1 dated $day with the version $version"

# The README, to which the manual page sends its reader for the recipes of many traces.
gzip -dc "$doc/README.md.gz" | cmp -s - "$source/README.md" || fail "the README differs from README.md"
# The pages of doc/, to which the README links.
for source_page in "$source"/doc/*.md; do
  gzip -dc "$doc/doc/${source_page##*/}.gz" 2>/dev/null | cmp -s - "$source_page" ||
    fail "the package's doc/${source_page##*/} differs from the source's"
done
check_doc_links "$doc" "the .deb"

# The changelog's newest entry is this version, by the package's maintainer.
gzip -dc "$doc/changelog.gz" >"$work/changelog"
entry() { dpkg-parsechangelog -l "$work/changelog" -S "$1"; }
[ "$(entry Version)" = "$(field Version)" ] ||
  fail "the changelog's newest entry is '$(entry Version)'"
[ "$(entry Maintainer)" = "$(field Maintainer)" ] ||
  fail "the changelog's maintainer is '$(entry Maintainer)'"

# One date: the page's, the changelog's newest entry's, each file's and a snapshot version's.
page_day=$(gzip -dc "$page" | sed -n '1s/^\.TH GROVIN 1 \([^ ]*\) .*/\1/p')
[ "$page_day" = "$day" ] || fail "the manual page is dated '$page_day', not $day"
entry_epoch=$(date -u -d "$(entry Date)" +%s)
[ "$entry_epoch" = "$epoch" ] ||
  fail "the changelog's newest entry is dated '$(entry Date)', not $(date -u -d "@$epoch")"
stamps=$(TZ=UTC dpkg-deb --contents "$deb" | awk '{ print $4, $5 }' | sort -u)
[ "$stamps" = "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M')" ] ||
  fail "the files are not all stamped with the build's date, $(date -u -d "@$epoch"): $stamps"
case $version in
*+git*)
  named=${version#*+git}
  [ "${named%%.*}" = "${day//-/}" ] || fail "the version $version does not name the day $day"
  ;;
esac

# The copyright holds LICENSE's holder and its text word for word, in the machine-readable format.
copyright=$doc/copyright
format=https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
[ "$(head -n 1 "$copyright")" = "Format: $format" ] ||
  fail "the copyright file is not in the machine-readable format"
holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
grep -qxF "Copyright: $holder" "$copyright" || fail "the copyright file does not name '$holder'"
awk 'text; /^License: Expat$/ && previous == "" { text = 1 } { previous = $0 }' "$copyright" |
  sed 's/^ //; s/^\.$//' >"$work/licence"
sed -n '/^Copyright (c) /,$p' "$source/LICENSE" | tail -n +3 | cmp -s - "$work/licence" ||
  fail "the copyright file's licence text differs from LICENSE"

if have man "the packaged manual page is not shown with man -l"; then
  MANWIDTH=80 man -l "$page" 2>&1 | grep -q '^NAME' ||
    fail "man -l cannot show the packaged manual page"
fi

"$work/root/usr/bin/grovin" 12,13 <"$source/examples/sample.probex" >"$work/filtered" ||
  fail "the unpacked grovin failed"
cmp -s "$work/filtered" "$source/examples/sample.12-13.probex" ||
  fail "the unpacked grovin filters the sample differently"

if have lintian "the package is not checked against Debian policy"; then
  lintian --pedantic --display-info --fail-on error,warning "$deb" ||
    fail "lintian: errors or warnings"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "package $(basename "$deb") is sound"
end_with_skips
