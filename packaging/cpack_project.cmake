# Read by cpack as it starts. Every time stamp in the package (the members of the .deb and of its
# archives) is the time of the commit it is built from, so that two builds of one commit give the
# same bytes. A SOURCE_DATE_EPOCH already set wins; outside a git checkout, the day of the newest
# release stands in.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_GROVIN_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch ${CPACK_GROVIN_RELEASE_EPOCH})
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
