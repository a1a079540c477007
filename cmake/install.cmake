# Where `cmake --install` puts the program. On Windows the package is a plain
# folder for a zip: the program and its README side by side, no manual page.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS rsexp RUNTIME DESTINATION .)
  if(EXISTS ${PROJECT_SOURCE_DIR}/README.md)
    install(FILES README.md DESTINATION .)
  endif()
else()
  install(TARGETS rsexp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES docs/rsexp.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(EXISTS ${PROJECT_SOURCE_DIR}/README.md)
    install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()
