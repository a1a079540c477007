# Run by CPack before it packs a .deb: compresses the staged manual pages as
# Debian expects (gzip -9n: best compression, no name or time stamp, so the
# package comes out the same on every build).
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(page IN LISTS staged)
  if(page MATCHES "/man/man[^/]+/[^/]+\\.[0-9][^/.]*$")
    execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip failed on ${page}")
    endif()
  endif()
endforeach()
