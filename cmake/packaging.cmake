# What `cmake --install` puts where, and the Debian package made from it.
include(GNUInstallDirs)
install(TARGETS crease crease-sample RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/crease.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME crease)
set(CPACK_PACKAGE_CONTACT "Crease authors <crease@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keyboard-driven terminal editor for cricket game team files")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
include(CPack)
