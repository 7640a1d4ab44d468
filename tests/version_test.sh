#!/usr/bin/env bash
# Each build names the version of what it is built from, in the manual page's footer, the package
# changelog and the packages: a commit tagged vPROJECT_VERSION, or a source without git, is the
# release PROJECT_VERSION; any other commit is a snapshot, NEWEST+gitYYYYMMDD.HASH (the newest
# release in CHANGELOG.md, the commit's day in UTC, 7 digits of its hash), which sorts after
# NEWEST, and whose changelog entry carries the notes under "Unreleased". Each build carries one
# date, a snapshot's commit time or a release's day in CHANGELOG.md: the manual page's date, the
# changelogs' newest entry, the time stamps that cpack takes and a snapshot's day all agree, and
# a SOURCE_DATE_EPOCH in the environment changes none of them. Checks the build folder, then clones
# of the source, tagged or not, and the source unpacked from `git archive` inside another checkout.
# The source's own page names the newest release and its day, as a release build dates it.
#   version_test.sh BUILD_DIR SOURCE_DIR PROJECT_VERSION
set -eu
build=$1
source=$2
project_version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
maintainer="A Tester <tester@grovin.invalid>"
. "$(dirname "$0")/skips.sh"
command -v git >/dev/null || skip_test "git is not installed, so no snapshot or release can be told apart"
# Each snapshot's version is also sorted as dpkg and rpm sort it, where they are installed.
have dpkg-parsechangelog "the package changelog is not read as dpkg reads it (Debian: dpkg-dev)" ||
  true
have dpkg "snapshots are not sorted as dpkg sorts versions" || true
have rpm "snapshots are not sorted as rpm sorts versions" || true

. "$(dirname "$0")/failures.sh"

# The newest release in DIR's CHANGELOG.md, and the first line of its first unreleased note.
newest_release() { sed -n 's/^## \([0-9][^ ]*\) - [0-9-]*$/\1/p' "$1/CHANGELOG.md" | head -n 1; }
# Midnight UTC of the day of the newest release in DIR's CHANGELOG.md.
release_epoch() {
  date -u -d "$(sed -n 's/^## [0-9][^ ]* - \([0-9-]*\)$/\1/p' "$1/CHANGELOG.md" | head -n 1)" +%s
}
first_note() {
  local note
  note=$(sed -n '/^## Unreleased$/,/^## [0-9]/{/^- /{s/^- //;p;q}}' "$1/CHANGELOG.md")
  echo "${note:-No change that users see since the last release.}"
}

recorded() { # DOC_DIR NAME
  sed -n "s/^set($2 \"\\{0,1\\}\\([^\"]*\\)\"\\{0,1\\})\$/\\1/p" "$1/version.cmake"
}

# Makes the versioned files of the source in SOURCE_DIR, as a build does, into DOC_DIR; the
# messages go to DOC_DIR.log.
make_docs() { # SOURCE_DIR DOC_DIR [GIT]
  cmake -DSOURCE_DIR="$1" -DDOC_DIR="$2" -DPROJECT_VERSION="$project_version" \
    -DMAINTAINER="$maintainer" -DGIT="${3-git}" -P "$source/packaging/build_docs.cmake" \
    >"$2.log" 2>&1 || {
    cat "$2.log"
    fail "build_docs.cmake failed on $1"
  }
}

# What the version of the commit checked out in DIR must be.
expected_version() { # DIR
  if git -C "$1" tag --points-at HEAD | grep -qxF "v$project_version"; then
    echo "$project_version"
  else
    local day hash
    day=$(TZ=UTC git -C "$1" log -1 --format=%cd --date=format-local:%Y%m%d)
    hash=$(git -C "$1" rev-parse HEAD)
    echo "$(newest_release "$1")+git$day.${hash:0:7}"
  fi
}

# The files in DOC_DIR name VERSION, made from the source in DIR, whose time is EPOCH.
check_docs() { # NAME DOC_DIR DIR VERSION EPOCH
  local name=$1 doc=$2 dir=$3 version=$4 epoch=$5
  local got newest note
  newest=$(newest_release "$dir")
  note=$(first_note "$dir")
  got=$(recorded "$doc" GROVIN_PACKAGE_VERSION)
  [ "$got" = "$version" ] ||
    fail "$name: the version is '$got', not '$version' (a build after the last commit?)"
  got=$(recorded "$doc" GROVIN_SOURCE_EPOCH)
  [ "$got" = "$epoch" ] || fail "$name: the time stamps are $got, not $epoch"

  local day
  day=$(date -u -d "@$epoch" +%F)
  sed "1s/^\(\.TH GROVIN 1 \)[0-9-]* \"grovin [^\"]*\"/\1$day \"grovin $version\"/" \
    "$dir/man/grovin.1" >"$work/page"
  cmp -s "$doc/grovin.1" "$work/page" ||
    fail "$name: the manual page is not man/grovin.1 dated $day with '$version' in its footer"
  head -n 1 "$doc/grovin.1" | grep -qF "\"grovin $version\"" ||
    fail "$name: the manual page's footer does not name $version"
  check_one_date "$name" "$doc" "$version" "$epoch"

  local debian_head rpm_head
  debian_head=$(head -n 1 "$doc/changelog.Debian")
  rpm_head=$(head -n 1 "$doc/changelog.rpm")
  if [ "$version" = "$project_version" ]; then
    [ "$debian_head" = "grovin ($version) unstable; urgency=medium" ] ||
      fail "$name: the Debian changelog opens with '$debian_head'"
    [[ "$rpm_head" == *" - $version-1" ]] || fail "$name: the RPM changelog opens with '$rpm_head'"
    ! grep -qF -- "$note" "$doc/changelog.Debian" ||
      fail "$name: a release's changelog carries the unreleased note '$note'"
  else
    [ "$debian_head" = "grovin ($version) UNRELEASED; urgency=medium" ] ||
      fail "$name: the Debian changelog opens with '$debian_head'"
    [[ "$rpm_head" == *" - $version-1" ]] || fail "$name: the RPM changelog opens with '$rpm_head'"
    local date
    date=$(LC_ALL=C date -u -d "@$epoch" '+%a, %-d %b %Y %H:%M:%S +0000')
    # The snapshot's entry: the unreleased notes, then its trailer with the commit's time.
    sed -n '2,/^ -- /p' "$doc/changelog.Debian" >"$work/entry"
    grep -qF -- "$note" "$work/entry" ||
      fail "$name: the snapshot's entry lacks the unreleased note '$note'"
    grep -qxF " -- $signer  $date" "$work/entry" ||
      fail "$name: the snapshot's entry is not signed '$signer  $date'"
    grep -qx "grovin ($newest) unstable; urgency=medium" "$doc/changelog.Debian" ||
      fail "$name: the release $newest has no entry after the snapshot's"
    if command -v dpkg-parsechangelog >/dev/null; then
      got=$(dpkg-parsechangelog -l "$doc/changelog.Debian" -S Version)
      [ "$got" = "$version" ] || fail "$name: dpkg-parsechangelog reads the version '$got'"
    fi
    if command -v dpkg >/dev/null; then
      dpkg --compare-versions "$version" gt "$newest" ||
        fail "$name: dpkg sorts $version before $newest"
      local next=${newest%.*}.$((${newest##*.} + 1))
      dpkg --compare-versions "$version" lt "$next" || fail "$name: dpkg sorts $version after $next"
    fi
    if command -v rpm >/dev/null; then
      got=$(rpm --eval "%{lua: print(rpm.vercmp('$version', '$newest'))}")
      [ "$got" = 1 ] || fail "$name: rpm sorts $version before $newest ($got)"
    fi
  fi
}

commit_epoch() { git -C "$1" log -1 --format=%ct; }

# The dates that the files in DOC_DIR print are all the day of EPOCH: the manual page's, the
# newest entry's of each changelog, and a snapshot version's.
check_one_date() { # NAME DOC_DIR VERSION EPOCH
  local name=$1 doc=$2 version=$3 epoch=$4
  local day page_day debian_date rpm_date
  day=$(date -u -d "@$epoch" +%F)
  page_day=$(sed -n '1s/^\.TH GROVIN 1 \([^ ]*\) .*/\1/p' "$doc/grovin.1")
  [ "$page_day" = "$day" ] || fail "$name: the manual page is dated '$page_day', not $day"
  debian_date=$(sed -n '/^ -- /{s/^ -- .*  //;p;q}' "$doc/changelog.Debian")
  [ "$debian_date" = "$(LC_ALL=C date -u -d "@$epoch" '+%a, %-d %b %Y %H:%M:%S +0000')" ] ||
    fail "$name: the Debian changelog's newest entry is dated '$debian_date', not $day at $epoch"
  rpm_date=$(head -n 1 "$doc/changelog.rpm" | cut -d ' ' -f 2-5)
  [ "$rpm_date" = "$(LC_ALL=C date -u -d "@$epoch" '+%a %b %-d %Y')" ] ||
    fail "$name: the RPM changelog's newest entry is dated '$rpm_date', not $day"
  if [[ "$version" == *+git* ]]; then
    local named=${version#*+git}
    [ "${named%%.*}" = "${day//-/}" ] || fail "$name: the version $version does not name $day"
  fi
}

# The source's page names the project's version and the newest release's day in CHANGELOG.md,
# which a build of that release prints.
source_title=$(head -n 1 "$source/man/grovin.1")
release_day=$(date -u -d "@$(release_epoch "$source")" +%F)
want_title=".TH GROVIN 1 $release_day \"grovin $project_version\" \"User Commands\""
[ "$source_title" = "$want_title" ] ||
  fail "man/grovin.1 opens with '$source_title', not '$want_title' (the newest release's day)"

# The build folder, made from the source as it is, signed by its maintainer.
signer=$(sed -n 's/^GROVIN_MAINTAINER:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ -e "$source/.git" ]; then
  check_docs "the build" "$build/doc" "$source" "$(expected_version "$source")" \
    "$(commit_epoch "$source")"
else
  check_docs "the build" "$build/doc" "$source" "$project_version" "$(release_epoch "$source")"
fi

# Clones of the commit checked out in the source.
signer=$maintainer
git clone -q --shared --no-checkout "$source" "$work/clone"
git -C "$work/clone" checkout -q --detach "$(git -C "$source" rev-parse HEAD)"
clone=$work/clone
tag() { git -C "$clone" -c user.name=Tester -c user.email=tester@grovin.invalid tag "$@"; }

git -C "$clone" tag -d "v$project_version" >/dev/null 2>&1 || true
tag -a -m "a tag of another version" v9.9.9
make_docs "$clone" "$work/other-tag"
check_docs "a commit tagged with another version" "$work/other-tag" "$clone" \
  "$(expected_version "$clone")" "$(commit_epoch "$clone")"
[ "$(recorded "$work/other-tag" GROVIN_PACKAGE_VERSION)" != "$project_version" ] ||
  fail "a commit tagged v9.9.9 is versioned as the release $project_version"

# The source without git, unpacked inside another checkout (the clone, not tagged as a release),
# whose commit is not its own.
mkdir "$clone/unpacked"
git -C "$clone" archive HEAD | tar -x -C "$clone/unpacked"
make_docs "$clone/unpacked" "$work/unpacked"
check_docs "the source unpacked from git archive" "$work/unpacked" "$clone/unpacked" \
  "$project_version" "$(release_epoch "$clone/unpacked")"

tag -a -m "release $project_version" "v$project_version"
make_docs "$clone" "$work/release"
check_docs "the commit tagged v$project_version" "$work/release" "$clone" "$project_version" \
  "$(release_epoch "$clone")"
# A release from its tag and from a source without git are dated alike.
cmp -s "$work/release/version.cmake" "$work/unpacked/version.cmake" ||
  fail "the tagged release and the release without git are versioned or dated apart"

# A SOURCE_DATE_EPOCH in the environment dates nothing: a build still carries its source's date.
git -C "$clone" tag -d "v$project_version" >/dev/null
SOURCE_DATE_EPOCH=86400 make_docs "$clone" "$work/other-tag-env"
tag -a -m "release $project_version" "v$project_version"
SOURCE_DATE_EPOCH=86400 make_docs "$clone" "$work/release-env"
for kind in release other-tag; do
  for file in version.cmake grovin.1 changelog.Debian changelog.rpm; do
    cmp -s "$work/$kind/$file" "$work/$kind-env/$file" ||
      fail "SOURCE_DATE_EPOCH=86400 changes $file of the build of the $kind"
  done
done

# A checkout that git cannot read is versioned as the release, and the build says so.
make_docs "$clone" "$work/no-git" ""
check_docs "a checkout without git" "$work/no-git" "$clone" "$project_version" \
  "$(release_epoch "$clone")"
grep -q "git cannot read" "$work/no-git.log" || fail "a checkout without git is versioned silently"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "versions: the build is $(recorded "$build/doc" GROVIN_PACKAGE_VERSION)," \
  "and snapshots, releases and sources without git are versioned as they must be"
end_with_skips
