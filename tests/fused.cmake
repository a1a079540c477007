# No fused multiply-add in the library: one rounding where the sweep and the
# fit are written with two would change the curve's bits from one build to
# another (on aarch64 GCC fuses a*b+c unless told not to, as src/fp_contract.h
# does for every file of the library, and so does any x86 build whose
# instruction set has FMA, as AVX-512's has). The test
# disassembles the built library with the toolchain's objdump. So that it
# cannot pass by seeing nothing, it first must find the fused instruction in
# a probe built with contraction on.
if(NOT CMAKE_OBJDUMP OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()
add_library(fused_probe OBJECT ${CMAKE_CURRENT_LIST_DIR}/fused_probe.cpp)
# Optimised whatever the build type: at -O0 neither GCC nor clang fuses.
target_compile_options(fused_probe PRIVATE -O2 -ffp-contract=fast)
set(fused_libraries $<TARGET_FILE:rsexp_core>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  target_compile_options(fused_probe PRIVATE -mfma)
  # On x86 the library's own build can fuse only in the AVX-512 kernel, the
  # one file compiled for an instruction set with FMA: a file that lacked
  # fp_contract.h would pass unseen. So every file of the library is built
  # once more with FMA on, contraction left to the file itself (clang's
  # default, and GCC's -ffp-contract=fast; clang's own fast would override
  # the file's pragma), and checked too. Not linked into anything.
  get_target_property(sources rsexp_core SOURCES)
  set(files "")
  foreach(file ${sources})
    if(file MATCHES "\\.cpp$")
      if(NOT IS_ABSOLUTE "${file}")
        set(file "${PROJECT_SOURCE_DIR}/${file}")
      endif()
      list(APPEND files "${file}")
    endif()
  endforeach()
  add_library(fused_fma STATIC ${files})
  target_include_directories(fused_fma PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(fused_fma PRIVATE
                             $<TARGET_PROPERTY:rsexp_core,INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(fused_fma PRIVATE -O2 -mfma)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(fused_fma PRIVATE -ffp-contract=fast)
  endif()
  list(APPEND fused_libraries $<TARGET_FILE:fused_fma>)
endif()
add_test(NAME no_fused_multiply_add
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/fused.py ${CMAKE_OBJDUMP}
                 $<TARGET_OBJECTS:fused_probe> ${fused_libraries})
