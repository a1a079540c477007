# Windows-only settings. A Windows user must be able to run rsexp.exe with
# nothing else installed, so the MinGW runtime (libgcc, libstdc++,
# winpthread) is linked into it; what is left are system DLLs.
if(NOT WIN32)
  return()
endif()

if(MINGW)
  target_link_options(rsexp PRIVATE -static -static-libgcc -static-libstdc++)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # Long series need memory: on 64-bit Windows this gives the 32-bit
    # program 4 GB of address space instead of 2.
    target_link_options(rsexp PRIVATE -Wl,--large-address-aware)
  endif()
endif()
