# Test programs of the cross build run under Wine through one wrapper, which
# keeps its prefix inside the build folder: a 64-bit prefix for the 64-bit
# build, a 32-bit one (32-bit Wine alone) for the 32-bit build.
set(BVM_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(BVM_WINE_LOADER /usr/lib/wine/wine64)
  set(BVM_WINE_ARCH win64)
else()
  set(BVM_WINE_LOADER /usr/lib/wine/wine)
  set(BVM_WINE_ARCH win32)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

# Some kernels are built without 32-bit support; there the 32-bit build's
# tests cannot run at all and report themselves skipped, saying why.
execute_process(COMMAND ${CMAKE_BINARY_DIR}/wine-run.sh --cannot-run
                OUTPUT_VARIABLE BVM_WINE_CANNOT_RUN OUTPUT_STRIP_TRAILING_WHITESPACE)
if(BVM_WINE_CANNOT_RUN)
  message(WARNING "Wine tests will be skipped: ${BVM_WINE_CANNOT_RUN}")
endif()
