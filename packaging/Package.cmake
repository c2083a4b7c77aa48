# The Debian package: `cpack -G DEB` in a build folder (scripts/package wraps
# it) makes one .deb of everything `cmake --install` installs, under /usr:
# both programs and both commands in /usr/bin, their manual pages, the
# desktop entries and icons, the sample presets in /usr/share/orbicast/, and
# the copyright file and changelog that Debian asks for. The dependencies come
# from the shared libraries the programs use (dpkg-shlibdeps); the binaries
# are stripped.
set(QUILLMARK_PACKAGE_NAME quillmark)
set(QUILLMARK_DEB_RELEASE 1)
set(QUILLMARK_DEB_VERSION "${QUILLMARK_FILE_VERSION}-${QUILLMARK_DEB_RELEASE}")
set(QUILLMARK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${QUILLMARK_PACKAGE_NAME})

find_program(QUILLMARK_GZIP gzip REQUIRED)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND ${QUILLMARK_GZIP} -9 -n -k -f ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${QUILLMARK_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QUILLMARK_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR Quillmark)
set(CPACK_PACKAGE_VERSION ${QUILLMARK_FILE_VERSION})
set(CPACK_PACKAGE_CONTACT "Quillmark developers <developers@quillmark.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUILLMARK_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no library names it: Qt's platform plugins (X11,
# Wayland) for the windows.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Sentinel-2 band sets into colour JPEGs and 48-bit pictures
Orbicast turns a Sentinel-2 band set (JPEG 2000 band files, Level-2A bands
or a whole product, read in place from its zip) into a stretched colour JPEG
and shows it; Trimerge merges the red, green and blue bands unchanged into
one 48-bit PNG or TIFF. Both keep the map position of their input.
.
The headless commands orbicast-cli and trimerge-cli do the same without a
window, for servers and schedulers: input lists, shards of a list for Slurm,
AWS Batch or Kubernetes array jobs, and reports as JSON Lines.")
include(CPack)
