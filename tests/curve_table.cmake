# The curves of a few series against the bits stored in tests/curves.hex
# (tests/curve_table.cpp): every build of the library must give them, on any
# processor and C library. Included by tests/CMakeLists.txt for the native
# build, and by cmake/windows.cmake for the Windows programs under Wine with
# RSEXP_CURVE_RUNNER set to the command that runs them; a cross build gives
# its CMAKE_CROSSCOMPILING_EMULATOR (qemu-aarch64, say) unless that is set.
# It adds the test `curve_table`.
if(NOT DEFINED RSEXP_CURVE_RUNNER)
  set(RSEXP_CURVE_RUNNER ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
if(NOT TARGET curve_table)
  add_executable(curve_table ${PROJECT_SOURCE_DIR}/tests/curve_table.cpp)
  target_link_libraries(curve_table PRIVATE rsexp_core)
  if(MINGW)
    target_link_options(curve_table PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endif()
add_test(NAME curve_table
         COMMAND ${RSEXP_CURVE_RUNNER} $<TARGET_FILE:curve_table> curves.hex
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests)
