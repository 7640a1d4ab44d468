# Read by cpack as it starts, for each generator. The build names the version of the commit it
# was built from (packaging/build_docs.cmake), so that the package, its manual page and its
# changelog agree even when the configuration is older than the commit. Every time stamp in the
# package (the members of the .deb and of its archives, the RPM's build time) is that commit's
# time, so that two builds of one commit give the same bytes; a SOURCE_DATE_EPOCH already set
# wins.
include(${CPACK_GROVIN_DOC_DIR}/version.cmake OPTIONAL RESULT_VARIABLE found)
if(NOT found)
  if(CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
    message(FATAL_ERROR "${CPACK_GROVIN_DOC_DIR}/version.cmake is missing: build before cpack")
  endif()
  return() # a source package, which needs no build, keeps the version of the configuration
endif()
set(CPACK_PACKAGE_VERSION ${GROVIN_PACKAGE_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${GROVIN_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${GROVIN_SOURCE_EPOCH})
endif()
