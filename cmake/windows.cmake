# Windows-only settings. A Windows user must be able to run rsexp.exe with
# nothing else installed, so the MinGW runtime (libgcc, libstdc++,
# winpthread) is linked into it; what is left are system DLLs.
if(NOT WIN32)
  return()
endif()

if(MINGW)
  foreach(program rsexp rsexp-baseline rsexp-rolling)
    target_link_options(${program} PRIVATE -static -static-libgcc -static-libstdc++)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # Long series need memory: on 64-bit Windows this gives the 32-bit
      # program 4 GB of address space instead of 2.
      target_link_options(${program} PRIVATE -Wl,--large-address-aware)
    endif()
  endforeach()
endif()

# The end-to-end tests under Wine, when asked for: -DRSEXP_WINE=LOADER, then
# ctest. LOADER is /usr/lib/wine/wine64 for the 64-bit program and the i386
# loader /usr/lib/wine/wine for the 32-bit one (.ci/wine32.sh makes that run
# here). Wine keeps its own Windows directory in the build tree and needs no
# display. The tests run in one Wine session that a setup test starts
# (creating the Windows directory on first use) and a cleanup test ends; see
# tests/wine_session.py.
set(RSEXP_WINE "" CACHE FILEPATH "Wine loader for the end-to-end tests (empty: none)")
if(RSEXP_WINE)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  get_filename_component(wine_dir ${RSEXP_WINE} DIRECTORY)
  find_program(RSEXP_WINESERVER NAMES wineserver HINTS ${wine_dir}
               DOC "wineserver for the Wine loader RSEXP_WINE")
  if(NOT RSEXP_WINESERVER)
    message(FATAL_ERROR "RSEXP_WINE is set, but no wineserver was found beside ${RSEXP_WINE}")
  endif()
  enable_testing()
  set(wine_env "WINEPREFIX=${CMAKE_BINARY_DIR}/wine;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND wine_env "WINEARCH=win32")  # the 32-bit program in a 32-bit Windows
  endif()
  set(session ${PROJECT_SOURCE_DIR}/tests/wine_session.py)
  add_test(NAME wine_session_start
           COMMAND Python3::Interpreter ${session} start ${RSEXP_WINE} ${RSEXP_WINESERVER})
  add_test(NAME wine_session_stop
           COMMAND Python3::Interpreter ${session} stop ${RSEXP_WINE} ${RSEXP_WINESERVER})
  add_test(NAME end_to_end_wine
           COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/e2e.py $<TARGET_FILE:rsexp>
                   --runner ${RSEXP_WINE} --windows)
  # The curves of tests/curves.hex, bit for bit, from this build's library.
  set(RSEXP_CURVE_RUNNER ${RSEXP_WINE})
  include(${PROJECT_SOURCE_DIR}/tests/curve_table.cmake)
  set_tests_properties(wine_session_start wine_session_stop end_to_end_wine curve_table PROPERTIES
    ENVIRONMENT "${wine_env}"
    ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
  set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine_session)
  set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine_session)
  set_tests_properties(end_to_end_wine curve_table PROPERTIES FIXTURES_REQUIRED wine_session)
endif()
