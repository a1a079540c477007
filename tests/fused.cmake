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
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  target_compile_options(fused_probe PRIVATE -mfma)
endif()
add_test(NAME no_fused_multiply_add
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/fused.py ${CMAKE_OBJDUMP}
                 $<TARGET_FILE:rsexp_core> $<TARGET_OBJECTS:fused_probe>)
