# 32-bit Windows (the program's original platform), MinGW-w64 from Debian:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RSEXP_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# x87 arithmetic keeps intermediates in 80 bits and would round differently
# from the 64-bit builds; SSE2 doubles print the same figures everywhere.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
