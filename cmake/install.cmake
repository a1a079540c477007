# Where `cmake --install` puts the program. On Windows the package is a plain
# folder for a zip: the program, rsexp-baseline and rsexp-rolling, the README,
# the guide, the licence and the example series, no manual page; and the page
# when it is built. rsexp-plot is a bash script
# that needs gnuplot, which a Windows machine does not have, so it stays out of the zip.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS rsexp rsexp-baseline rsexp-rolling RUNTIME DESTINATION .)
  if(EXISTS ${PROJECT_SOURCE_DIR}/README.md)
    install(FILES README.md DESTINATION .)
  endif()
  install(FILES docs/guide.md DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES examples/nile.txt DESTINATION examples)
else()
  install(TARGETS rsexp rsexp-baseline rsexp-rolling RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(PROGRAMS tools/rsexp-plot DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES docs/rsexp.1 docs/rsexp-baseline.1 docs/rsexp-rolling.1 docs/rsexp-plot.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(EXISTS ${PROJECT_SOURCE_DIR}/README.md)
    install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  install(FILES docs/guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The licence as Debian keeps it, in /usr/share/doc/rsexp/copyright, made
  # from LICENSE: its copyright line, and the permission notice indented by
  # one space with " ." for each empty line.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" found "${license}")
  set(RSEXP_COPYRIGHT ${CMAKE_MATCH_1})
  string(FIND "${license}" "Permission is hereby granted" start)
  string(SUBSTRING "${license}" ${start} -1 license)
  string(STRIP "${license}" license)
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " RSEXP_LICENSE_TEXT " ${license}")
  configure_file(cmake/debian/copyright.in copyright @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The page, when it is built (-DRSEXP_WEB=ON): its folder as a static server
# serves it, web/ beside the programs on Windows, share/rsexp/web elsewhere.
if(RSEXP_WEB)
  if(WIN32)
    set(web_destination web)
  else()
    set(web_destination ${CMAKE_INSTALL_DATADIR}/rsexp/web)
  endif()
  install(DIRECTORY ${PROJECT_BINARY_DIR}/web/site/ DESTINATION ${web_destination})
endif()
