# Run at every build: names the version of what is built and makes the files that carry it, each
# written only when its text changes.
#
#   cmake -DSOURCE_DIR=... -DDOC_DIR=... -DPROJECT_VERSION=... -DMAINTAINER=... [-DGIT=git]
#         -P build_docs.cmake
#   cmake -DSOURCE_DIR=... -DDOC_DIR=... -DPROJECT_VERSION=... [-DGIT=git] -DVERSION_ONLY=ON
#         -P build_docs.cmake     (version.cmake only, for the Windows ZIP)
#
# A release is the commit tagged vPROJECT_VERSION, or a source without git (a release's
# tarball); it is versioned PROJECT_VERSION. Any other commit is a snapshot, versioned as Debian
# names one: the newest release in CHANGELOG.md, then "+git", the commit's day (UTC) and the first
# 7 digits of its hash, such as 0.2.0+git20261224.19b58ec, which sorts after that release and
# before the next, for dpkg and rpm alike.
#
# One build carries one date, the source's: a snapshot's commit time, or midnight UTC of a
# release's day in CHANGELOG.md, whether the release is built from its tag or from a source without
# git. The manual page is dated with its day, the changelogs' newest entry with it, and cpack
# stamps every file of the packages with it (cpack_project.cmake); a snapshot's version names its
# day too. A SOURCE_DATE_EPOCH in the environment is not read: the source's date is already the
# same at every build, and a date from elsewhere would part the page from the changelog.
#
# Writes in DOC_DIR:
#   version.cmake     GROVIN_PACKAGE_VERSION, and GROVIN_SOURCE_EPOCH: the build's date as
#                     seconds since 1970 (read by cpack)
#   grovin.1          the manual page, its header dated with that day, its footer naming the
#                     version
#   changelog.Debian  the package changelogs, a snapshot's notes under "Unreleased" first
#   changelog.rpm
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

set(needed SOURCE_DIR DOC_DIR PROJECT_VERSION)
if(NOT VERSION_ONLY)
  list(APPEND needed MAINTAINER)
endif()
foreach(name IN LISTS needed)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "build_docs.cmake needs -D${name}=...")
  endif()
endforeach()

set(changelog ${SOURCE_DIR}/CHANGELOG.md)
grovin_newest_release(${changelog} newest_release release_epoch)
if(NOT newest_release STREQUAL PROJECT_VERSION)
  message(WARNING "The newest release in ${changelog} is ${newest_release}, "
                  "not ${PROJECT_VERSION}")
endif()

# Only the source's own checkout counts: a tarball unpacked inside another repository is no
# commit of grovin's.
set(version ${PROJECT_VERSION})
set(epoch ${release_epoch})
set(snapshot "")
if(EXISTS ${SOURCE_DIR}/.git)
  if(GIT)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%H%n%ct
                    OUTPUT_VARIABLE commit RESULT_VARIABLE failed ERROR_VARIABLE why
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    set(failed TRUE)
    set(why "git was not found")
  endif()
  if(failed OR NOT commit MATCHES "^([0-9a-f]+)\n([0-9]+)$")
    message(WARNING "${SOURCE_DIR} is a git checkout that git cannot read (${why}), "
                    "so this build is versioned as the release ${PROJECT_VERSION}")
  else()
    set(hash ${CMAKE_MATCH_1})
    set(commit_epoch ${CMAKE_MATCH_2})
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} tag --points-at HEAD --list v${PROJECT_VERSION}
                    OUTPUT_VARIABLE tag OUTPUT_STRIP_TRAILING_WHITESPACE)
    # A release keeps its day in CHANGELOG.md, as the same release without git has it.
    if(NOT tag STREQUAL "v${PROJECT_VERSION}")
      set(epoch ${commit_epoch})
      grovin_dates(${epoch} ignored ignored day)
      string(SUBSTRING ${hash} 0 7 short)
      set(version ${newest_release}+git${day}.${short})
      set(snapshot ${version})
    endif()
  endif()
endif()

string(CONCAT text "set(GROVIN_PACKAGE_VERSION \"${version}\")\n"
                   "set(GROVIN_SOURCE_EPOCH ${epoch})\n")
grovin_write_if_changed(${DOC_DIR}/version.cmake "${text}")
if(VERSION_ONLY)
  return()
endif()

file(READ ${SOURCE_DIR}/man/grovin.1 page)
set(title "^(\\.TH GROVIN 1 )[0-9]+-[0-9]+-[0-9]+( \"grovin )[^\"]*\"")
if(NOT page MATCHES "${title}")
  message(FATAL_ERROR "man/grovin.1 does not open with .TH GROVIN 1 YYYY-MM-DD \"grovin VERSION\"")
endif()
grovin_dates(${epoch} ignored ignored day)
string(REGEX REPLACE "^(....)(..)(..)$" "\\1-\\2-\\3" iso_day ${day})
string(REGEX REPLACE "${title}" "\\1${iso_day}\\2${version}\"" page "${page}")
grovin_write_if_changed(${DOC_DIR}/grovin.1 "${page}")

grovin_changelogs(${changelog} "${MAINTAINER}" "${snapshot}" ${epoch} debian rpm)
grovin_write_if_changed(${DOC_DIR}/changelog.Debian "${debian}")
grovin_write_if_changed(${DOC_DIR}/changelog.rpm "${rpm}")
