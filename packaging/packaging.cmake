# What goes with the program in an install and in the packages: the documents (docs.cmake) and
# the .deb and the RPM that cpack makes from the install rules.

set(GROVIN_MAINTAINER "grovin maintainers <maintainers@grovin.invalid>" CACHE STRING
    "Maintainer of the Debian package and of its changelog entries, as Name <address>")

include(${CMAKE_CURRENT_LIST_DIR}/docs.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME grovin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "filter Probex traces by TP block minor code")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "grovin copies a Probex trace from standard input to standard output, keeping\n"
    "its header and only the TP blocks whose minor codes are named on the command\n"
    "line, in decimal or hex, as single codes or ranges. It streams the input at\n"
    "close to the speed of cat; lines of any length pass through byte for byte.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GROVIN_MAINTAINER}")
# The RPM holds the same files as the .deb; its version is set by cpack_project.cmake too.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT) # as SPDX names it
set(CPACK_RPM_PACKAGE_SUMMARY "Filter Probex traces by TP block minor code")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_VENDOR "The grovin authors")
set(CPACK_PACKAGE_RELOCATABLE OFF) # installed where a distribution puts it
# The packager, as rpmlint wants one; no /usr/lib/.build-id links, which the .deb has not either;
# the build time and the files' times are the commit's, as in the .deb (cpack_project.cmake).
string(CONCAT CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${GROVIN_MAINTAINER}\n"
              "%define _build_id_links none\n"
              "%define use_source_date_epoch_as_buildtime 1\n"
              "%define clamp_mtime_to_source_date_epoch 1")
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/doc/changelog.rpm)
# Folders that the system owns: the package owns only /usr/share/doc/grovin.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};grovin;/")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_project.cmake)
set(CPACK_GROVIN_DOC_DIR ${PROJECT_BINARY_DIR}/doc)
set(CPACK_GROVIN_BUILD_DOCS ${GROVIN_BUILD_DOCS})
include(CPack)
