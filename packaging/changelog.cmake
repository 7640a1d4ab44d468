# Text helpers and the package changelogs made from CHANGELOG.md, for the configure step
# (docs.cmake) and the build step (build_docs.cmake) alike.

# Takes the first line off the text in REST_VAR into LINE_VAR. Lines are cut by hand, not as a
# CMake list, so that a ";" or a "[" in the text is only a character.
function(grovin_pop_line rest_var line_var)
  string(FIND "${${rest_var}}" "\n" end)
  if(end EQUAL -1)
    set(${line_var} "${${rest_var}}" PARENT_SCOPE)
    set(${rest_var} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${${rest_var}}" 0 ${end} line)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${${rest_var}}" ${end} -1 rest)
  set(${line_var} "${line}" PARENT_SCOPE)
  set(${rest_var} "${rest}" PARENT_SCOPE)
endfunction()

# Writes the file only when its text changes, so that nothing made from it is made again.
function(grovin_write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

# The day YEAR-MONTH-DAY as days since 1970-01-01.
function(grovin_days year month day days_var)
  # Leading zeros would make math() read the month or day as octal.
  string(REGEX REPLACE "^0" "" month ${month})
  string(REGEX REPLACE "^0" "" day ${day})
  # Days from the civil calendar, counting years from March so that a leap day ends a year.
  set(y ${year})
  if(month LESS_EQUAL 2)
    math(EXPR y "${year} - 1")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR year_of_era "${y} - ${era} * 400")
  math(EXPR day_of_year "(153 * ((${month} + 9) % 12) + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
       "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468") # 719468: 0000-03-01 to 1970-01-01
  set(${days_var} ${days} PARENT_SCOPE)
endfunction()

# The time EPOCH (seconds since 1970, UTC) as a Debian changelog's date, an RPM changelog's date
# and YYYYMMDD. The names of days and months come from here, not from the locale.
function(grovin_dates epoch debian_var rpm_var day_var)
  set(was_set FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(was_set TRUE)
    set(saved "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch}) # string(TIMESTAMP) then tells this time, not the clock's
  string(TIMESTAMP fields "%Y %m %d %H:%M:%S" UTC)
  if(was_set)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  string(REPLACE " " ";" fields "${fields}")
  list(GET fields 0 year)
  list(GET fields 1 month)
  list(GET fields 2 day)
  list(GET fields 3 clock)
  math(EXPR weekday "(${epoch} / 86400 + 4) % 7") # 1970-01-01 was a Thursday
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  string(REGEX REPLACE "^0" "" month_number ${month})
  math(EXPR month_index "${month_number} - 1")
  list(GET months ${month_index} month_name)
  string(REGEX REPLACE "^0" "" day_number ${day})
  set(${debian_var} "${weekday_name}, ${day_number} ${month_name} ${year} ${clock} +0000"
      PARENT_SCOPE)
  set(${rpm_var} "${weekday_name} ${month_name} ${day_number} ${year}" PARENT_SCOPE)
  set(${day_var} "${year}${month}${day}" PARENT_SCOPE)
endfunction()

# Reads CHANGELOG.md: sets NEWEST_VAR to the newest release's version and EPOCH_VAR to midnight
# UTC of its day.
function(grovin_newest_release changelog newest_var epoch_var)
  file(STRINGS ${changelog} headings REGEX "^## [0-9]")
  foreach(line IN LISTS headings)
    set(date_pattern "([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])")
    if(line MATCHES "^## ([0-9][0-9A-Za-z.+~]*) - ${date_pattern}$")
      grovin_days(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} days)
      math(EXPR epoch "${days} * 86400")
      set(${newest_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
      set(${epoch_var} ${epoch} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${changelog} holds no release")
endfunction()

# One entry of each changelog: VERSION, dated EPOCH, with its notes in each format.
function(grovin_changelog_entry version epoch distribution maintainer notes_debian notes_rpm
         debian_var rpm_var)
  grovin_dates(${epoch} debian_date rpm_date ignored)
  string(CONCAT debian "grovin (${version}) ${distribution}; urgency=medium\n\n"
                "${notes_debian}\n -- ${maintainer}  ${debian_date}\n")
  set(${debian_var} "${debian}" PARENT_SCOPE)
  set(${rpm_var} "* ${rpm_date} ${maintainer} - ${version}-1\n${notes_rpm}" PARENT_SCOPE)
endfunction()

# Part of grovin_changelogs: adds the entry of the release whose notes were read, if any, to
# `debian` and `rpm`, parted from the one before by an empty line.
macro(grovin_add_release)
  if(NOT release STREQUAL "")
    grovin_changelog_entry(${release} ${release_epoch} unstable "${maintainer}"
                           "${notes_debian}" "${notes_rpm}" debian_entry rpm_entry)
    if(NOT debian STREQUAL "")
      string(APPEND debian "\n")
      string(APPEND rpm "\n")
    endif()
    string(APPEND debian "${debian_entry}")
    string(APPEND rpm "${rpm_entry}")
  endif()
endmacro()

# CHANGELOG.md in the Debian and the RPM changelog formats: every release, newest first, with the
# release's day as its date. With SNAPSHOT set to a version, an entry for it comes first, dated
# SNAPSHOT_EPOCH, with the notes under "Unreleased"; without it, that work is left out, since no
# package carries it under a version.
function(grovin_changelogs changelog maintainer snapshot snapshot_epoch debian_var rpm_var)
  file(READ ${changelog} rest)
  set(debian "")
  set(rpm "")
  set(release "") # the release whose notes are being read
  set(unreleased FALSE)
  set(notes_debian "")
  set(notes_rpm "")
  while(NOT rest STREQUAL "")
    grovin_pop_line(rest line)
    set(date_pattern "([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])")
    if(line MATCHES "^## ([0-9][0-9A-Za-z.+~]*) - ${date_pattern}$")
      set(heading ${CMAKE_MATCH_1})
      grovin_days(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} days)
      if(unreleased)
        set(unreleased_debian "${notes_debian}")
        set(unreleased_rpm "${notes_rpm}")
        set(unreleased FALSE)
      endif()
      grovin_add_release()
      set(release ${heading})
      math(EXPR release_epoch "${days} * 86400")
      set(notes_debian "")
      set(notes_rpm "")
    elseif(line MATCHES "^## Unreleased$")
      if(NOT release STREQUAL "")
        message(FATAL_ERROR "${changelog}: Unreleased comes after a release")
      endif()
      set(unreleased TRUE)
    elseif(line MATCHES "^## ")
      message(FATAL_ERROR "${changelog}: neither a release nor Unreleased: ${line}")
    elseif((unreleased OR NOT release STREQUAL "") AND NOT line STREQUAL "")
      # A note's first line ("- ") is an item in both formats; continued and nested lines keep
      # their indent, under the "  * " of Debian's items.
      string(REGEX REPLACE "^- " "  * " debian_line "${line}")
      if(debian_line STREQUAL line)
        set(debian_line "  ${line}")
      endif()
      string(REPLACE "%" "%%" rpm_line "${line}") # rpmbuild expands macros in a changelog
      string(APPEND notes_debian "${debian_line}\n")
      string(APPEND notes_rpm "${rpm_line}\n")
    endif()
  endwhile()
  grovin_add_release()
  if(debian STREQUAL "")
    message(FATAL_ERROR "${changelog} holds no release")
  endif()
  if(NOT snapshot STREQUAL "")
    if("${unreleased_debian}" STREQUAL "")
      set(unreleased_debian "  * No change that users see since the last release.\n")
      set(unreleased_rpm "- No change that users see since the last release.\n")
    endif()
    grovin_changelog_entry(${snapshot} ${snapshot_epoch} UNRELEASED "${maintainer}"
                           "${unreleased_debian}" "${unreleased_rpm}" debian_entry rpm_entry)
    set(debian "${debian_entry}\n${debian}")
    set(rpm "${rpm_entry}\n${rpm}")
  endif()
  set(${debian_var} "${debian}" PARENT_SCOPE)
  set(${rpm_var} "${rpm}" PARENT_SCOPE)
endfunction()
