# Installing Tavrel as a desktop program (menu entry, icon, software-centre data, manual page)
# and its Debian package: cmake --install, or cpack -G DEB in a build directory.
include(GNUInstallDirs)

# The program looks for its driver libraries next to itself, then in ../lib/tavrel: a private
# directory, since nothing links to them and they are loaded by path.
set(TAVREL_DRIVER_INSTALL_DIR lib/tavrel)

set(TAVREL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${TAVREL_PACKAGING_DIR}/tavrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TAVREL_PACKAGING_DIR}/tavrel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${TAVREL_PACKAGING_DIR}/org.example.tavrel.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/org.example.tavrel.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/org.example.tavrel.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages are installed compressed, as Debian's man-db expects.
configure_file(${TAVREL_PACKAGING_DIR}/tavrel.1.in ${PROJECT_BINARY_DIR}/packaging/tavrel.1 @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/tavrel.1.gz
                   COMMAND gzip -9 -n -k -f ${PROJECT_BINARY_DIR}/packaging/tavrel.1
                   DEPENDS ${PROJECT_BINARY_DIR}/packaging/tavrel.1 VERBATIM)
add_custom_target(tavrel-manual ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/tavrel.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/tavrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package. Its library dependencies are read from the binaries by dpkg-shlibdeps;
# Qt's own French translation names the buttons of the message boxes, which nothing links to.
set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VENDOR "Tavrel")
set(CPACK_PACKAGE_CONTACT "${TAVREL_CONTACT}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TAVREL_WEBSITE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor and recorder of DMX512 lighting traffic")
set(CPACK_PACKAGE_DESCRIPTION
    "Tavrel shows the DMX512 traffic that an ENTTEC DMX USB Pro widget receives from a
lighting line: 48 channels live, a recording of every change or of every frame, and a
graph of one recorded channel over time. It reads real widgets through the kernel's
ftdi_sio driver, or simulated widgets playing a light show (tavrel --driver sim).
Its interface is in French.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tavrel developers <${TAVREL_CONTACT}>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# libola itself comes from dpkg-shlibdeps; olad, which serves the network universes, is its own
# program that the user may run elsewhere.
if(TAVREL_WITH_OLA)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ola")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${TAVREL_PACKAGING_DIR}/postinst ${TAVREL_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
