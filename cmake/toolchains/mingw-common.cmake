# Shared part of the MinGW-w64 cross toolchains; the two toolchain files set
# RSEXP_MINGW_TRIPLE and include this one.
#
# The posix thread model is the one whose runtime has std::thread (the win32
# model of GCC 12 has none).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${RSEXP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RSEXP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RSEXP_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RSEXP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GoogleTest is not there for MinGW: only the program is built unless asked.
set(RSEXP_TESTS OFF CACHE BOOL "Build the tests")
