# The files that go with the program, as Debian policy wants them, for the packages and for a plain
# `cmake --install` alike: the manual page, the changelog, the README and the pages of doc/
# (GROVIN_DOC_PAGES) compressed with `gzip -9n` (no name, no time stamp: the same text always gives
# the same bytes), and the copyright in the machine-readable format, made from LICENSE. The
# copyright is written at configure time, which runs again whenever LICENSE changes. The manual page
# and the changelogs name the version of the commit built, so packaging/build_docs.cmake makes them
# at every build; it writes a file only when its text changes, so that a build of the same commit
# makes nothing again.
#
# Needs GROVIN_MAINTAINER.

find_program(GZIP gzip REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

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
grovin_debian_copyright(${PROJECT_SOURCE_DIR}/LICENSE copyright)
grovin_write_if_changed(${grovin_doc_dir}/copyright "${copyright}")

# Names the commit built, where git is at hand.
find_program(GIT git)
set(grovin_git "")
if(GIT)
  set(grovin_git ${GIT})
endif()
# Run by every build, and by cpack before it reads the version (cpack_project.cmake).
set(GROVIN_BUILD_DOCS ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DDOC_DIR=${grovin_doc_dir}
    -DPROJECT_VERSION=${PROJECT_VERSION} "-DMAINTAINER=${GROVIN_MAINTAINER}" -DGIT=${grovin_git}
    -P ${PROJECT_SOURCE_DIR}/packaging/build_docs.cmake)
add_custom_target(grovin_version
  COMMAND ${GROVIN_BUILD_DOCS}
  BYPRODUCTS ${grovin_doc_dir}/version.cmake ${grovin_doc_dir}/grovin.1
             ${grovin_doc_dir}/changelog.Debian ${grovin_doc_dir}/changelog.rpm
  COMMENT "Naming the version in the manual page and the changelogs"
  VERBATIM)

# Each .gz is made from its text at build time.
function(grovin_gzip source output)
  string(REGEX REPLACE "\\.gz$" "" plain ${output})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${GZIP} -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
endfunction()
grovin_gzip(${grovin_doc_dir}/grovin.1 ${grovin_doc_dir}/man/grovin.1.gz)
grovin_gzip(${grovin_doc_dir}/changelog.Debian ${grovin_doc_dir}/gz/changelog.gz)
# The README, which the manual page points to for what it leaves out, and the pages of doc/ beside
# it, where its links lead; each larger than 4 KiB, so compressed, as Debian policy wants for such
# a file in /usr/share/doc.
grovin_gzip(${PROJECT_SOURCE_DIR}/README.md ${grovin_doc_dir}/gz/README.md.gz)
set(grovin_doc_pages "")
foreach(page IN LISTS GROVIN_DOC_PAGES)
  grovin_gzip(${PROJECT_SOURCE_DIR}/doc/${page} ${grovin_doc_dir}/gz/doc/${page}.gz)
  list(APPEND grovin_doc_pages ${grovin_doc_dir}/gz/doc/${page}.gz)
endforeach()
add_custom_target(grovin_docs ALL DEPENDS ${grovin_doc_dir}/man/grovin.1.gz
                                          ${grovin_doc_dir}/gz/changelog.gz
                                          ${grovin_doc_dir}/gz/README.md.gz ${grovin_doc_pages})
add_dependencies(grovin_docs grovin_version)

install(FILES ${grovin_doc_dir}/man/grovin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${grovin_doc_dir}/copyright ${grovin_doc_dir}/gz/changelog.gz
              ${grovin_doc_dir}/gz/README.md.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${grovin_doc_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
