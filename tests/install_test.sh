#!/usr/bin/env bash
# `cmake --install` into a scratch prefix gives bin/grovin, its manual page, its README and the
# pages of doc/ compressed as Debian has them, the copyright and the changelog; every relative link
# of the installed documents leads to a file installed beside them, and the installed program
# filters the sample trace. The install's manifest lists those files, so that removing what it
# lists, as the README says to uninstall, leaves no file behind. The build folder's install_manifest.txt, which lists what the
# user last installed, stays as it was.
#   install_test.sh BUILD_DIR SOURCE_DIR [EMULATOR...]   (what runs a cross build's binary)
set -eu
build=$1
source=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
. "$(dirname "$0")/manifest_watch.sh"
. "$(dirname "$0")/skips.sh"
. "$(dirname "$0")/doc_links.sh"

cmake --install "$build" --component grovin --prefix "$prefix" >/dev/null
[ "$(manifest_state)" = "$manifest_before" ] || {
  echo "FAILED: the install rewrote $manifest"
  exit 1
}
for file in bin/grovin share/man/man1/grovin.1.gz share/doc/grovin/{copyright,changelog.gz,README.md.gz} \
  share/doc/grovin/doc/{design,performance}.md.gz; do
  test -f "$prefix/$file" || { echo "FAILED: no $file"; exit 1; }
done
test -x "$prefix/bin/grovin" || { echo "FAILED: bin/grovin cannot be run"; exit 1; }

# man/grovin.1, dated with the build's day, its footer naming the version of the build.
version=$(sed -n 's/^set(GROVIN_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/doc/version.cmake")
epoch=$(sed -n 's/^set(GROVIN_SOURCE_EPOCH \([0-9]*\))$/\1/p' "$build/doc/version.cmake")
day=$(date -u -d "@$epoch" +%F)
sed "1s/^\(\.TH GROVIN 1 \)[0-9-]* \"grovin [^\"]*\"/\1$day \"grovin $version\"/" \
  "$source/man/grovin.1" >"$work/grovin.1"
page=$prefix/share/man/man1/grovin.1.gz
if ! gzip -dc "$page" | cmp -s - "$work/grovin.1"; then
  echo "FAILED: the installed manual page is not man/grovin.1 dated $day with the version $version"
  exit 1
fi
if have man "the installed manual page is not shown with man -l" && ! MANWIDTH=80 man -l "$page" 2>&1 | grep -q '^NAME'; then
  echo "FAILED: man -l cannot show the installed manual page"
  exit 1
fi

if ! gzip -dc "$prefix/share/doc/grovin/README.md.gz" | cmp -s - "$source/README.md"; then
  echo "FAILED: the installed README is not README.md"
  exit 1
fi
for page in "$source"/doc/*.md; do
  gzip -dc "$prefix/share/doc/grovin/doc/${page##*/}.gz" 2>/dev/null | cmp -s - "$page" ||
    fail "the installed doc/${page##*/} is not the source's"
done
check_doc_links "$prefix/share/doc/grovin" "cmake --install"
[ "$failures" -eq 0 ] || exit 1

"$@" "$prefix/bin/grovin" 12,13 <"$source/examples/sample.probex" >"$work/out"
if ! cmp -s "$work/out" "$source/examples/sample.12-13.probex"; then
  echo "FAILED: the installed grovin filters the sample differently:"
  diff "$source/examples/sample.12-13.probex" "$work/out" || true
  exit 1
fi

# The install's own manifest (the tests install the component grovin) lists every file installed.
listed=$(sort "$build/install_manifest_grovin.txt")
installed=$(find "$prefix" -type f | sort)
if [ "$listed" != "$installed" ]; then
  echo "FAILED: the manifest does not list what was installed:"
  diff <(echo "$installed") <(echo "$listed") || true
  exit 1
fi
xargs -d '\n' rm -f <"$build/install_manifest_grovin.txt"
left=$(find "$prefix" -type f)
[ -z "$left" ] || { echo "FAILED: removing what the manifest lists leaves $left"; exit 1; }
# Then the README's two folders, which are empty now.
rmdir "$prefix/share/doc/grovin/doc" "$prefix/share/doc/grovin" ||
  { echo "FAILED: the README's rmdir of the documents' folders failed"; exit 1; }
echo "installed and ran from $prefix, and removed what the manifest lists"
end_with_skips
