#!/usr/bin/env bash
# Two builds of the package from the same source, in two folders and at two times, give the same
# .deb byte for byte, and no build path is left in the program. The second is configured and built
# under another umask. The builds carry debug information, where build paths have the most places
# to hide, and a maintainer given at configure time, which the package must name.
#   reproducible_test.sh SOURCE_DIR CXX_COMPILER [CMAKE_ARGS...]
set -eu
source=$1
compiler=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH
. "$(dirname "$0")/skips.sh"
command -v dpkg-shlibdeps >/dev/null ||
  skip_test "dpkg-shlibdeps is not installed (Debian: dpkg-dev), so no .deb can be made"
maintainer="A Tester <tester@grovin.invalid>"

package() {
  local dir=$1
  shift
  mkdir -p "$dir"
  {
    cmake -S "$source" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
      -DCMAKE_CXX_COMPILER="$compiler" -DGROVIN_MAINTAINER="$maintainer" "$@" &&
      cmake --build "$dir" -j 4 &&
      # cpack gives the .deb's own three members the modes that its umask leaves.
      (cd "$dir" && umask 022 && cpack -G DEB -B "$dir/out")
  } >"$dir.log" 2>&1 || {
    cat "$dir.log"
    exit 1
  }
}

# The second starts a second after the first, so that any time stamp taken from the clock differs.
(umask 022 && package "$work/first" "$@") &
first_build=$!
sleep 1
(umask 002 && package "$work/second/elsewhere" "$@") &
second_build=$!
built=0
wait "$first_build" || built=1
wait "$second_build" || built=1
[ "$built" -eq 0 ] || exit 1
first=$(ls "$work"/first/out/*.deb)
second=$(ls "$work"/second/elsewhere/out/*.deb)
failures=0

if ! cmp "$first" "$second"; then
  echo "FAILED: the two packages differ"
  listing() { ar tv "$1" && dpkg-deb --info "$1" && dpkg-deb --contents "$1"; }
  diff <(listing "$first") <(listing "$second") || true
  failures=$((failures + 1))
fi

# Every time stamp in the package is the build's date: a snapshot's commit time, a release's day.
recorded() { sed -n "s/^set($1 \"\\{0,1\\}\\([^\"]*\\)\"\\{0,1\\})\$/\\1/p" "$work/first/doc/version.cmake"; }
epoch=$(recorded GROVIN_SOURCE_EPOCH)
if [[ "$(recorded GROVIN_PACKAGE_VERSION)" == *+git* ]]; then
  commit=$(git -C "$source" log -1 --format=%ct)
  [ "$epoch" = "$commit" ] || {
    echo "FAILED: the snapshot is dated $epoch, not with its commit's time, $commit"
    failures=$((failures + 1))
  }
fi
stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M')
stamps=$(TZ=UTC dpkg-deb --contents "$first" | awk '{ print $4, $5 }' | sort -u)
others=$(grep -vxF "$stamp" <<<"$stamps" || true)
[ -z "$others" ] || {
  echo "FAILED: files in the package are not stamped $stamp, the build's date: $others"
  failures=$((failures + 1))
}

for binary in "$work/first/grovin" "$work/second/elsewhere/grovin"; do
  if strings -a "$binary" | grep -F -e "$work" -e "$source"; then
    echo "FAILED: ${binary#"$work/"} holds a build path"
    failures=$((failures + 1))
  fi
done

named=$(dpkg-deb --field "$first" Maintainer)
[ "$named" = "$maintainer" ] || {
  echo "FAILED: the package's maintainer is '$named'"
  failures=$((failures + 1))
}

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "two builds gave the same $(basename "$first"), $(stat -c %s "$first") bytes"
