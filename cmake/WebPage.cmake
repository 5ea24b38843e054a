# The web page that the live meter serves, in the folder beside the live
# meter. It is WebAssembly, the same whatever the machine: BVM_WEB_PAGE names
# a page the web preset built (scripts/test.sh builds it once for every Linux
# build); without it, emscripten's own build of this project, inside this
# one, makes the page alone. Ninja then finds it up to date in a moment; a
# change to the page or the plug-in rebuilds it.
set(BVM_WEB_PAGE "" CACHE PATH "A page built by the web preset (build/web/page), taken instead of building one")
if(BVM_WEB_PAGE)
  add_custom_target(brisvaldomatics_page ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${BVM_BUILT_PAGE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${BVM_WEB_PAGE} ${BVM_BUILT_PAGE_DIR}
    COMMENT "Web page from ${BVM_WEB_PAGE}")
  return()
endif()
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
