cmake_minimum_required(VERSION 3.25)
# Makes a release package into a scratch folder and checks what a user
# unpacks. Each carries the project's licence as it stands and the notices
# of what is built into it.
# - The Windows plug-in: the plug-in's folder with the DLL, whole and with
#   its one export, and the licence files; the install text, which names the
#   version and the player's edition. The notices name every library the
#   linker took code from, as its map of the DLL says.
#     cmake -DPACKAGE_SCRIPT=<ReleasePackage.cmake> -DCHECK_DLL=<check_dll.cmake> -DOBJDUMP=<objdump>
#           -DDLL=<file> -DMAP=<the linker's map of it> -DBITS=<64 or 32> -DVERSION=<version> -DSTRIP=<strip>
#           -DSCRATCH=<folder> -P check_release_package.cmake
# - The web page: the page's files and the licence files, in one folder.
#     cmake -DPACKAGE_SCRIPT=<ReleasePackage.cmake> -DPAGE=<folder> -DVERSION=<version> -DSCRATCH=<folder>
#           -P check_release_package.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/unpacked)
if(PAGE)
  set(name Brisvaldomatics-${VERSION}-web)
  execute_process(COMMAND ${CMAKE_COMMAND} -DPAGE=${PAGE} -DVERSION=${VERSION} -DOUTPUT_DIR=${SCRATCH}
                  -P ${PACKAGE_SCRIPT} COMMAND_ERROR_IS_FATAL ANY)
else()
  set(name Brisvaldomatics-${VERSION}-win${BITS})
  execute_process(COMMAND ${CMAKE_COMMAND} -DDLL=${DLL} -DBITS=${BITS} -DVERSION=${VERSION} -DSTRIP=${STRIP}
                  -DOUTPUT_DIR=${SCRATCH} -P ${PACKAGE_SCRIPT} COMMAND_ERROR_IS_FATAL ANY)
endif()

set(package ${SCRATCH}/${name}.zip)
file(GLOB left_over LIST_DIRECTORIES true RELATIVE ${SCRATCH} ${SCRATCH}/* ${SCRATCH}/.*)
if(NOT left_over STREQUAL "${name}.zip;unpacked")
  message(FATAL_ERROR "expected the package alone beside the scratch folder, found: ${left_over}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${package} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]*[^/\n](\n|$)" files "${listing}")
string(REPLACE "\n" "" files "${files}")
list(SORT files)
if(PAGE)
  file(GLOB page_files RELATIVE ${PAGE} ${PAGE}/*)
  set(expected ${page_files} LICENSE.txt THIRD-PARTY-NOTICES.txt)
  list(TRANSFORM expected PREPEND ${name}/)
  set(licence_folder ${SCRATCH}/unpacked/${name})
  set(newline "\n")
else()
  set(expected INSTALL.txt Plugins/Brisvaldomatics/Brisvaldomatics.dll Plugins/Brisvaldomatics/LICENSE.txt
               Plugins/Brisvaldomatics/THIRD-PARTY-NOTICES.txt)
  set(licence_folder ${SCRATCH}/unpacked/Plugins/Brisvaldomatics)
  set(newline "\r\n")
endif()
list(SORT expected)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "unexpected contents of ${package}:\n${listing}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${SCRATCH}/unpacked
                COMMAND_ERROR_IS_FATAL ANY)

# The licence as the project has it now, in the lines the package's readers
# want: Windows lines for Notepad. Read as bytes, which keeps the carriage
# returns that a text read would drop.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../LICENSE licence)
string(REPLACE "\n" "${newline}" licence "${licence}")
string(HEX "${licence}" licence)
file(READ ${licence_folder}/LICENSE.txt packed_licence HEX)
if(NOT packed_licence STREQUAL licence)
  message(FATAL_ERROR "LICENSE.txt in ${package} is not the project's LICENSE in its lines")
endif()
# A text read, which drops the carriage returns.
file(READ ${licence_folder}/THIRD-PARTY-NOTICES.txt notices)

if(PAGE)
  # The page as built, every file whole.
  foreach(file ${page_files})
    file(SHA256 ${PAGE}/${file} built)
    file(SHA256 ${SCRATCH}/unpacked/${name}/${file} packed)
    if(NOT packed STREQUAL built)
      message(FATAL_ERROR "${file} in ${package} is not the page's")
    endif()
  endforeach()
  set(parts emscripten musl "LLVM's runtime" dlmalloc stb_image "The artwork")
  foreach(part ${parts})
    string(FIND "${notices}" "\n${part}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the notices in ${package} do not name ${part}")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${SCRATCH})
  return()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DDLL=${SCRATCH}/unpacked/Plugins/Brisvaldomatics/Brisvaldomatics.dll
                -DBITS=${BITS} -P ${CHECK_DLL} COMMAND_ERROR_IS_FATAL ANY)
file(READ ${SCRATCH}/unpacked/INSTALL.txt text HEX)
string(HEX "Brisvaldomatics ${VERSION}\r\n" first_line)
string(HEX "Plugins\\Brisvaldomatics" folder)
string(HEX "for its ${BITS}-bit edition" edition)
if(NOT text MATCHES "^${first_line}" OR NOT text MATCHES "${folder}" OR NOT text MATCHES "${edition}")
  message(FATAL_ERROR "the install text does not begin with the version in a Windows line, or does not name "
                      "the plug-in's folder or the ${BITS}-bit edition of the player")
endif()

# Every library the linker took code from, named by the notices' heading
# for it, or one of Windows' own DLLs (an import library), which needs
# none. A library that is neither fails: its notice goes into
# cmake/notices/windows-plugin.txt and its heading here.
set(library_parts
  libstdc++ "GCC's runtime" libgcc "GCC's runtime" libgcc_eh "GCC's runtime" crtbegin "GCC's runtime"
  crtend "GCC's runtime" dllcrt2 "mingw-w64 runtime" libmingw32 "mingw-w64 runtime"
  libmingwex "mingw-w64 runtime" libmsvcrt "mingw-w64 runtime" libpthread winpthreads)
set(windows_libraries libkernel32 libuser32 libgdi32 libshlwapi)
file(STRINGS ${MAP} members REGEX "^[^ ].*\\.a\\([^)]*\\)$")
file(STRINGS ${MAP} loaded REGEX "^LOAD .*/[^/]*\\.o$")
list(FILTER loaded EXCLUDE REGEX "CMakeFiles")
set(libraries)
foreach(line ${members} ${loaded})
  string(REGEX REPLACE "^LOAD |\\([^)]*\\)$" "" path "${line}")
  get_filename_component(library ${path} NAME_WE)
  list(APPEND libraries ${library})
endforeach()
list(REMOVE_DUPLICATES libraries)
if(NOT libraries)
  message(FATAL_ERROR "${MAP} names no library at all")
endif()
foreach(library ${libraries})
  if(library IN_LIST windows_libraries)
    continue()
  endif()
  list(FIND library_parts ${library} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the DLL holds code of ${library}, which the notices do not know")
  endif()
  math(EXPR at "${at} + 1")
  list(GET library_parts ${at} part)
  string(FIND "${notices}" "\n${part}\n---" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the notices in ${package} do not name ${part}, whose ${library} the DLL holds")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
