#!/usr/bin/env bash
# `cpack -G ZIP` in a Windows build gives grovin-VERSION-win64.zip, VERSION being the one that the
# .deb and the RPM of the same commit carry (a snapshot's, such as 0.2.0+git20261224.19b58ec, or the
# release's), which holds grovin.exe, the README, the pages of doc/ and the licence in one folder
# and nothing else, every relative link of the documents leading to a file in it; the program needs
# no DLL beyond the system's, and the one in the ZIP filters the sample trace as the built one does.
# Its members are stamped with the build's date, the one that its version names.
#   windows_zip_test.sh BUILD_DIR SOURCE_DIR VERSION OBJDUMP EMULATOR...
set -eu
build=$1
source=$2
version=$3
objdump=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/failures.sh"
. "$(dirname "$0")/doc_links.sh"

(cd "$build" && cpack -G ZIP -B "$work/package" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  echo "FAILED: cpack -G ZIP"
  exit 1
}
# The version as the Linux packages name it: a commit tagged vVERSION, or a source without git, is
# the release; any other commit is a snapshot, NEWEST+gitYYYYMMDD.HASH (the newest release in
# CHANGELOG.md, the commit's day in UTC, 7 digits of its hash).
if [ -e "$source/.git" ] && command -v git >/dev/null &&
  ! git -C "$source" tag --points-at HEAD | grep -qxF "v$version"; then
  newest=$(sed -n 's/^## \([0-9][^ ]*\) - [0-9-]*$/\1/p' "$source/CHANGELOG.md" | head -n 1)
  day=$(TZ=UTC git -C "$source" log -1 --format=%cd --date=format-local:%Y%m%d)
  hash=$(git -C "$source" rev-parse HEAD)
  version=$newest+git$day.${hash:0:7}
fi
folder=grovin-$version-win64
zip=$work/package/$folder.zip
[ -f "$zip" ] || { echo "FAILED: no $folder.zip"; ls "$work/package"; exit 1; }
listing=$(cd "$work" && cmake -E tar tf "$zip" | sort)
want=$(printf '%s\n' "$folder/LICENSE" "$folder/README.md" "$folder/doc/" \
  "$folder/doc/design.md" "$folder/doc/performance.md" "$folder/grovin.exe" | sort)
[ "$listing" = "$want" ] || fail "the ZIP holds:"$'\n'"$listing"$'\n'"not:"$'\n'"$want"

# One date: every member is stamped with the build's date (listed in local time), a release's day
# or a snapshot's commit time, the day that a snapshot's version names.
epoch=$(sed -n 's/^set(GROVIN_SOURCE_EPOCH \([0-9]*\))$/\1/p' "$build/doc/version.cmake")
stamps=$(cd "$work" && LC_ALL=C cmake -E tar tvf "$zip" | awk '{ print $6, $7, $8 }' | sort -u)
recent=$(LC_ALL=C date -d "@$epoch" '+%-d %b %H:%M')
older=$(LC_ALL=C date -d "@$epoch" '+%-d %b %Y') # as a listing shows a time over six months old
[ "$stamps" = "$recent" ] || [ "$stamps" = "$older" ] ||
  fail "the ZIP's members are not all stamped with the build's date, $recent: $stamps"
case $version in
*+git*)
  named=${version#*+git}
  [ "${named%%.*}" = "$(date -u -d "@$epoch" +%Y%m%d)" ] ||
    fail "the version $version does not name the build's day, $(date -u -d "@$epoch" +%F)"
  ;;
esac

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
for file in README.md LICENSE doc/design.md doc/performance.md; do
  cmp -s "$source/$file" "$work/unpacked/$folder/$file" || fail "the ZIP's $file is not the source's"
done
check_doc_links "$work/unpacked/$folder" "the ZIP"

# The DLLs that every Windows has; a runtime of the compiler's (libstdc++, libwinpthread) must be
# built in.
exe=$work/unpacked/$folder/grovin.exe
dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$dlls" ] || fail "objdump names no DLL of grovin.exe"
for dll in $dlls; do
  case $(tr '[:upper:]' '[:lower:]' <<<"$dll") in
  kernel32.dll | msvcrt.dll | shell32.dll) ;;
  *) fail "grovin.exe needs $dll, which Windows does not have" ;;
  esac
done

status=0
"$@" "$exe" 12,13 <"$source/examples/sample.probex" >"$work/zipped.out" || status=$?
[ "$status" -eq 0 ] || fail "the ZIP's grovin.exe ended with status $status"
"$@" "$build/grovin.exe" 12,13 <"$source/examples/sample.probex" >"$work/built.out" || true
cmp -s "$work/built.out" "$work/zipped.out" || fail "the ZIP's grovin.exe writes other bytes"
grep -q '^/\* start TP 0x000D \*/' "$work/zipped.out" || fail "the ZIP's grovin.exe kept no block"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "ZIP: $folder.zip holds grovin.exe, README.md, doc/ and LICENSE; grovin.exe needs only $(echo $dlls)"
