# The ZIP for Windows, made with `cpack -G ZIP` in the build folder: grovin.exe, the README, the
# pages of doc/ and the licence, in a folder named after the package, grovin-VERSION-win64. VERSION
# is the one the .deb and the RPM of the same commit carry, such as 0.2.0+git20261224.19b58ec for a
# snapshot: cpack names it as it starts (cpack_project.cmake), with packaging/build_docs.cmake,
# which here writes only the version.

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
# The pages of doc/, to which the README links, beside it as in the source.
list(TRANSFORM GROVIN_DOC_PAGES PREPEND ${PROJECT_SOURCE_DIR}/doc/ OUTPUT_VARIABLE grovin_doc_pages)
install(FILES ${grovin_doc_pages} DESTINATION doc)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME grovin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "filter Probex traces by TP block minor code")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};grovin;/")
find_program(GIT git)
set(grovin_git "")
if(GIT)
  set(grovin_git ${GIT})
endif()
set(CPACK_GROVIN_DOC_DIR ${PROJECT_BINARY_DIR}/doc)
set(CPACK_GROVIN_BUILD_DOCS ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DDOC_DIR=${CPACK_GROVIN_DOC_DIR} -DPROJECT_VERSION=${PROJECT_VERSION} -DGIT=${grovin_git}
    -DVERSION_ONLY=ON -P ${PROJECT_SOURCE_DIR}/packaging/build_docs.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_project.cmake)
include(CPack)
