# The plotting tool's test, for tests/CMakeLists.txt to include: it needs
# gnuplot and python3, and is left out where either is missing.
find_program(RSEXP_GNUPLOT gnuplot)
find_package(Python3 COMPONENTS Interpreter QUIET)
if(RSEXP_GNUPLOT AND Python3_Interpreter_FOUND)
  add_test(NAME plot
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/plot_test.py
                   $<TARGET_FILE:rsexp> ${PROJECT_SOURCE_DIR}/tools/rsexp-plot
                   ${PROJECT_SOURCE_DIR}/examples/nile.txt)
  set_tests_properties(plot PROPERTIES SKIP_RETURN_CODE 77)
endif()
