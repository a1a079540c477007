# Packages made by `cpack` in the build folder: a .deb on Linux, a .zip of
# what cmake/install.cmake lists for a Windows build, a .tar.gz anywhere else.
set(CPACK_PACKAGE_NAME rsexp)
set(CPACK_PACKAGE_VENDOR "rsexp developers")
set(CPACK_PACKAGE_CONTACT "rsexp developers <rsexp@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Hurst exponent of a series by rescaled-range analysis")
set(CPACK_PACKAGE_DESCRIPTION
    "rsexp reads a series of numbers and estimates its Hurst exponent H by\n\
rescaled-range (R/S) analysis over every window of every length. It\n\
writes a report with the log-log points and their least-squares slope H.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()

# Debian: the usual file name (rsexp_1.0.0_amd64.deb), files under /usr, and
# the C and C++ runtime dependencies worked out by dpkg-shlibdeps when it is
# there (package dpkg-dev).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# rsexp-plot needs gnuplot; the program itself does not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot")
find_program(RSEXP_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RSEXP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# Debian keeps manual pages compressed; `cmake --install` leaves them plain.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/gzip-man.cmake)
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")

include(CPack)
