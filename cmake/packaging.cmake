# What `cmake --install` puts where. The Debian package is built from the same install by
# debhelper (debian/, scripts/package), which also strips the programs and compresses the
# manual pages.
include(GNUInstallDirs)
install(TARGETS crease crease-sample RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/crease.1 doc/crease-sample.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/crease-league.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR})
