# What `cmake --install` and `cpack -G DEB` put on a Debian system: the
# executable, its menu entry, its icons drawn from the app's SVG, and its
# AppStream metadata. Included from the top-level CMakeLists.txt.
include(GNUInstallDirs)

set(QUILLFEN_APP_ID com.korvane.Quillfen)
set(QUILLFEN_ICON_SVG ${CMAKE_SOURCE_DIR}/web/icons/icon.svg)
set(QUILLFEN_ICON_SIZES 16 24 32 48 64 128 256 512)

# The PNG sizes desktops look for, drawn at build time so they never drift
# from the SVG the pages use.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(QUILLFEN_ICON_FILES)
foreach(size IN LISTS QUILLFEN_ICON_SIZES)
  set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${QUILLFEN_APP_ID}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${icon} ${QUILLFEN_ICON_SVG}
    DEPENDS ${QUILLFEN_ICON_SVG}
    VERBATIM)
  list(APPEND QUILLFEN_ICON_FILES ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(desktop_icons ALL DEPENDS ${QUILLFEN_ICON_FILES})

install(TARGETS quillfen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUILLFEN_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${QUILLFEN_APP_ID}.svg)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${QUILLFEN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${QUILLFEN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_PACKAGE_NAME quillfen)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_CONTACT "Korvane <support@korvane.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Daily money ledger for shops and households")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillfen keeps a daily money ledger: money in, money out, balances with the\npeople you lend to and borrow from, and payments expected later, to the paisa.\nIt works fully offline and keeps its data on the computer.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://korvane.com/quillfen/)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# quillfen_<version>_amd64.deb, and the libraries it links to read by
# dpkg-shlibdeps rather than listed by hand.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# pkexec installs the updates a .deb receives.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pkexec)
set(CPACK_GENERATOR DEB)
include(CPack)
