# The Debian package (scripts/package.sh): what the install rules put under /usr, with the
# runtime libraries the two programs link as dependencies, found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brellon)
set(CPACK_PACKAGE_VENDOR "The Brellon developers")
set(CPACK_PACKAGE_CONTACT "${BRELLON_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Brellon keeps a catalogue of music compilations, of the artists whose tracks appear on\n"
    "them, and of which artists contribute how many tracks to each compilation. The\n"
    "catalogue is a folder of dBASE III tables that other dBASE tools can share.\n"
    "The command brellon-catalogue ${BRELLON_TOOL_SUMMARY}.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_VENDOR} <${BRELLON_CONTACT}>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugin (xcb, wayland) at run time: no linked library names it, and
# libqt6gui6 only recommends it, so an install without recommends could not open a window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
