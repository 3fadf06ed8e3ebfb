# Installing the command-line program: `cmake --install BUILD --prefix P` puts the binary, its
# manual page and its bash completion under P. Other installed parts keep their own rules.
include(GNUInstallDirs)

install(TARGETS trimvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
# The front end: its program (the page is built into it), its manual page, and the desktop entry
# through which a file manager's "open with" hands it files.
install(TARGETS trimvex-ui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/trimvex-ui.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/trimvex-ui.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT cli)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/trimvex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/trimvex.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME trimvex COMPONENT cli)
# The licence, in Debian's form, where Debian keeps it.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trimvex COMPONENT cli)
