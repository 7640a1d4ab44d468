# The files that go with the program, as Debian policy wants them, for the package and for a plain
# `cmake --install` alike: the manual page and the changelog compressed with `gzip -9n` (no name,
# no time stamp: the same text always gives the same bytes), and the copyright in the
# machine-readable format, made from LICENSE. The changelog's text and the copyright are written
# at configure time, which runs again whenever CHANGELOG.md or LICENSE changes.
#
# Needs GROVIN_MAINTAINER. Sets GROVIN_RELEASE_EPOCH: midnight UTC of the day of the newest
# release in CHANGELOG.md.

find_program(GZIP gzip REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE)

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

# The day YEAR-MONTH-DAY as days since 1970-01-01 and as the date line of a Debian changelog.
function(grovin_day year month day days_var date_var)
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
  math(EXPR weekday "(${days} + 4) % 7") # 1970-01-01 was a Thursday
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  set(${days_var} ${days} PARENT_SCOPE)
  set(${date_var} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# CHANGELOG.md in the Debian changelog format: every release, newest first, with the release's
# day as its date. Work under "Unreleased" is left out: no package carries it under a version.
function(grovin_debian_changelog changelog maintainer text_var epoch_var)
  file(READ ${changelog} rest)
  set(text "")
  set(release "") # the release whose notes are being read
  set(trailer "")
  while(NOT rest STREQUAL "")
    grovin_pop_line(rest line)
    set(date_pattern "([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])")
    if(line MATCHES "^## ([0-9][0-9A-Za-z.+~]*) - ${date_pattern}$")
      set(release ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_2})
      set(month ${CMAKE_MATCH_3})
      set(day ${CMAKE_MATCH_4})
      # Leading zeros would make math() read the month or day as octal.
      string(REGEX REPLACE "^0" "" month ${month})
      string(REGEX REPLACE "^0" "" day ${day})
      grovin_day(${year} ${month} ${day} days date)
      if(NOT DEFINED newest_days)
        set(newest_days ${days})
        set(newest_release ${release})
      endif()
      string(APPEND text "${trailer}grovin (${release}) unstable; urgency=medium\n\n")
      set(trailer "\n -- ${maintainer}  ${date}\n\n")
    elseif(line MATCHES "^## Unreleased$")
      set(release "")
    elseif(line MATCHES "^## ")
      message(FATAL_ERROR "${changelog}: neither a release nor Unreleased: ${line}")
    elseif(NOT release STREQUAL "" AND line MATCHES "^- ")
      string(REGEX REPLACE "^- " "  * " line "${line}")
      string(APPEND text "${line}\n")
    elseif(NOT release STREQUAL "" AND NOT line STREQUAL "")
      string(APPEND text "  ${line}\n")
    endif()
  endwhile()
  if(NOT DEFINED newest_release)
    message(FATAL_ERROR "${changelog} holds no release")
  endif()
  if(NOT newest_release STREQUAL PROJECT_VERSION)
    message(WARNING "The newest release in ${changelog} is ${newest_release}, "
                    "not ${PROJECT_VERSION}")
  endif()
  string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
  set(${text_var} "${text}${trailer}" PARENT_SCOPE)
  math(EXPR epoch "${newest_days} * 86400")
  set(${epoch_var} ${epoch} PARENT_SCOPE)
endfunction()

# LICENSE as /usr/share/doc/grovin/copyright in the machine-readable format: its copyright line
# as the Copyright field, the text after it as the licence's full text.
function(grovin_debian_copyright license text_var)
  file(READ ${license} rest)
  grovin_pop_line(rest title)
  if(NOT title STREQUAL "MIT License")
    message(FATAL_ERROR "${license}: the copyright file knows the MIT licence only, not ${title}")
  endif()
  set(copyright "")
  set(body "")
  while(NOT rest STREQUAL "")
    grovin_pop_line(rest line)
    if(copyright STREQUAL "" AND line MATCHES "^Copyright \\(c\\) (.+)$")
      set(copyright "${CMAKE_MATCH_1}")
    elseif(NOT copyright STREQUAL "" AND NOT (body STREQUAL "" AND line STREQUAL ""))
      if(line STREQUAL "")
        set(line ".") # a blank line inside a field
      endif()
      string(APPEND body " ${line}\n")
    endif()
  endwhile()
  if(copyright STREQUAL "")
    message(FATAL_ERROR "${license} has no line \"Copyright (c) YEAR HOLDER\"")
  endif()
  string(CONCAT text
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${copyright}\n"
    "License: Expat\n" # Debian's name for this text of the MIT licence
    "\n"
    "License: Expat\n"
    "${body}")
  set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

set(grovin_doc_dir ${PROJECT_BINARY_DIR}/doc)
grovin_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md "${GROVIN_MAINTAINER}" changelog
                        GROVIN_RELEASE_EPOCH)
grovin_write_if_changed(${grovin_doc_dir}/changelog.Debian "${changelog}")
grovin_debian_copyright(${PROJECT_SOURCE_DIR}/LICENSE copyright)
grovin_write_if_changed(${grovin_doc_dir}/copyright "${copyright}")

# Each .gz is made from its text at build time.
function(grovin_gzip source output)
  string(REGEX REPLACE "\\.gz$" "" plain ${output})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${GZIP} -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
endfunction()
grovin_gzip(${PROJECT_SOURCE_DIR}/man/grovin.1 ${grovin_doc_dir}/man/grovin.1.gz)
grovin_gzip(${grovin_doc_dir}/changelog.Debian ${grovin_doc_dir}/gz/changelog.gz)
add_custom_target(grovin_docs ALL DEPENDS ${grovin_doc_dir}/man/grovin.1.gz
                                          ${grovin_doc_dir}/gz/changelog.gz)

install(FILES ${grovin_doc_dir}/man/grovin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${grovin_doc_dir}/copyright ${grovin_doc_dir}/gz/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
