# The server's Debian package, quillfen-server_<version>_amd64.deb
# (`cpack -G DEB` in the server's build folder): the executable, a
# hardened systemd unit running it as its own user with a state folder, a
# configuration file and a commented sample of every setting. Included at
# the end of server/CMakeLists.txt.
include(GNUInstallDirs)
set(QUILLFEN_SERVER_PACKAGING ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS quillfen-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUILLFEN_SERVER_PACKAGING}/quillfen-server.service
        DESTINATION /lib/systemd/system)
install(FILES ${QUILLFEN_SERVER_PACKAGING}/quillfen-server.json DESTINATION /etc)
install(FILES ${QUILLFEN_SERVER_PACKAGING}/quillfen-server.json.example
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillfen-server/examples)

set(CPACK_PACKAGE_NAME quillfen-server)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_CONTACT "Korvane <support@korvane.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quillfen account server")
set(CPACK_PACKAGE_DESCRIPTION
    "The account server that keeps a copy of every Quillfen book and keeps a\nuser's devices in step, on SQLite or PostgreSQL, behind a reverse proxy.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${QUILLFEN_SERVER_PACKAGING}/postinst ${QUILLFEN_SERVER_PACKAGING}/prerm
    ${QUILLFEN_SERVER_PACKAGING}/postrm ${QUILLFEN_SERVER_PACKAGING}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
