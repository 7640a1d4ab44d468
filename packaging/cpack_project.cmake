# Read by cpack as it starts, for each generator, the Windows ZIP's too. The version is named from the commit checked
# out, as a build names it (packaging/build_docs.cmake), before cpack's own build of what changed
# (its "preinstall"), so that the package's version, its manual page and its changelog agree
# even when the last build is older than the commit. Every time stamp in the package (the members
# of the .deb and of its archives, the RPM's build time) is the build's date, the one that the
# manual page and the changelog carry (build_docs.cmake), so that two builds of one commit give
# the same bytes. A SOURCE_DATE_EPOCH already set gives way to it: it would date the files
# otherwise than their contents.
execute_process(COMMAND ${CPACK_GROVIN_BUILD_DOCS} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "naming the version failed: ${failed}")
endif()
include(${CPACK_GROVIN_DOC_DIR}/version.cmake)
set(CPACK_PACKAGE_VERSION ${GROVIN_PACKAGE_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${GROVIN_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(ENV{SOURCE_DATE_EPOCH} ${GROVIN_SOURCE_EPOCH})
