# The Debian package: `cmake --build <build> --target package` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr makes tavrin_<version>_amd64.deb from the install rules, with its
# dependencies computed from the programs by dpkg-shlibdeps.

set(TAVRIN_PACKAGE_MAINTAINER "Kelmorra Tool Support <tool-support@kelmorra.com>" CACHE STRING
    "Maintainer field of the Debian package")

if(NOT TAVRIN_SYSTEM_LAYOUT)
  add_custom_target(package
    COMMAND ${CMAKE_COMMAND} -E echo
            "The Debian package installs under /usr: configure a build with -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release and build its package target."
    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()

# The documents every Debian package carries: the licence notices and the changelog,
# compressed without a time stamp.
set(TAVRIN_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAVRIN_CHANGELOG})
file(STRINGS ${TAVRIN_CHANGELOG} TAVRIN_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT TAVRIN_CHANGELOG_TOP MATCHES "^tavrin \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/debian/changelog does not begin with version ${PROJECT_VERSION}: "
                  "add an entry for it before packaging.")
endif()
file(COPY ${TAVRIN_CHANGELOG} DESTINATION ${CMAKE_BINARY_DIR}/packaging)
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/changelog
                COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
              ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION share/doc/tavrin)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VENDOR Kelmorra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TAVRIN_HELP_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# locate and the start sectors run The Sleuth Kit's tools; the window admits root to the
# display with xhost.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sleuthkit")
if(TARGET tavrin)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "x11-xserver-utils")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "forensic file collection with MD5, UTC times and evidence archive")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tavrin collects files for forensic examiners. For every file of a source
folder it records the MD5 digest, size and UTC times in a CSV report, and on
request appends each file to one TAR or ZIP evidence archive and builds a
VICS 2.0 JSON package of the images, videos and documents it found.
.
The package holds the desktop program tavrin and the command-line collector
tavrin-cli, which also verifies a case folder against its own report. An
installed program keeps its data in ~/.local/share/Tavrin/TavData.")
include(CPack)
