# The Debian package (scripts/package.sh): what the install rules put under /usr, with the
# runtime libraries the two programs link as dependencies, found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brellon)
set(CPACK_PACKAGE_VENDOR "The Brellon developers")
set(CPACK_PACKAGE_CONTACT "${BRELLON_MAINTAINER}")
# Debian's synopsis: no article, no full stop.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Within 80 columns: the sentence about the tool is folded at 76 characters.
set(tool_sentence "The command brellon-catalogue ${BRELLON_TOOL_SUMMARY}.")
string(REPLACE " " ";" words "${tool_sentence}")
set(tool_lines "")
set(line "")
foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(line STREQUAL "")
        set(line "${word}")
    elseif(length GREATER 76)
        string(APPEND tool_lines "${line}\n")
        set(line "${word}")
    else()
        string(APPEND line " ${word}")
    endif()
endforeach()
string(APPEND tool_lines "${line}")
set(CPACK_PACKAGE_DESCRIPTION
    "Brellon keeps a catalogue of music compilations, of the artists whose tracks\n"
    "appear on them, and of which artists contribute how many tracks to each\n"
    "compilation. The catalogue is a folder of dBASE III tables that other dBASE\n"
    "tools can share.\n"
    "${tool_lines}")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
if(BRELLON_HOMEPAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BRELLON_HOMEPAGE}")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRELLON_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugin (xcb, wayland) at run time: no linked library names it, and
# libqt6gui6 only recommends it, so an install without recommends could not open a window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
