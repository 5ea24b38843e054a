# The web build's toolchain: Debian's emscripten, found through its compiler
# on PATH, whatever folder the system keeps it in.
find_program(BVM_EMCC emcc REQUIRED)
file(REAL_PATH ${BVM_EMCC} emcc)
get_filename_component(BVM_EMSCRIPTEN_ROOT ${emcc} DIRECTORY CACHE)
include(${BVM_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
