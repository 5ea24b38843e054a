# The web page that the live meter serves, built for a native build as the
# web preset builds it: emscripten's own build of this project, inside this
# one (the page is WebAssembly, whatever the machine), making the page alone
# into the folder beside the live meter. Ninja finds it up to date in a
# moment; a change to the page or the plug-in rebuilds it.
include(ExternalProject)
find_program(BVM_EMCC emcc REQUIRED)
set(page_environment ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
ExternalProject_Add(brisvaldomatics_page
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/page
  CONFIGURE_COMMAND ${page_environment} ${CMAKE_COMMAND} -G Ninja -S <SOURCE_DIR> -B <BINARY_DIR>
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=Release
    -DBVM_PAGE_DIR=${BVM_BUILT_PAGE_DIR}
  BUILD_COMMAND ${page_environment} ${CMAKE_COMMAND} --build <BINARY_DIR> --target brisvaldomatics-page
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${BVM_BUILT_PAGE_DIR}/brisvaldomatics.js
  INSTALL_COMMAND "")
