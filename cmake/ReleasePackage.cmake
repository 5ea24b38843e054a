cmake_minimum_required(VERSION 3.25)
# Packs for users, each package with the project's licence (LICENSE.txt) and
# the notices of what is built into it with ours (THIRD-PARTY-NOTICES.txt):
# - the Windows plug-in: OUTPUT_DIR/Brisvaldomatics-VERSION-win64.zip for the
#   player's 64-bit edition, -win32.zip for its 32-bit one, with INSTALL.txt
#   and Plugins/Brisvaldomatics/, the folder that goes into the player's
#   Plugins folder, holding Brisvaldomatics.dll and the licence files. The
#   DLL goes in without its symbols and debugging information when STRIP
#   names the strip program.
#     cmake -DDLL=<file> -DBITS=<64 or 32> -DVERSION=<version> -DOUTPUT_DIR=<folder> [-DSTRIP=<strip>]
#           -P ReleasePackage.cmake
# - the web page: OUTPUT_DIR/Brisvaldomatics-VERSION-web.zip, the page's
#   files and the licence files in the folder Brisvaldomatics-VERSION-web.
#     cmake -DPAGE=<folder> -DVERSION=<version> -DOUTPUT_DIR=<folder> -P ReleasePackage.cmake
if(PAGE)
  set(required PAGE VERSION OUTPUT_DIR)
else()
  set(required DLL BITS VERSION OUTPUT_DIR)
endif()
foreach(variable ${required})
  if(NOT ${variable})
    message(FATAL_ERROR "ReleasePackage.cmake needs -D${variable}=...")
  endif()
endforeach()

set(source ${CMAKE_CURRENT_LIST_DIR}/..)
if(PAGE)
  set(name Brisvaldomatics-${VERSION}-web)
else()
  set(name Brisvaldomatics-${VERSION}-win${BITS})
endif()
set(package ${OUTPUT_DIR}/${name}.zip)
# Made beside the package and renamed at the end, so that the package's name
# never holds half a file.
set(staging ${OUTPUT_DIR}/.${name}.staging)
set(partial ${OUTPUT_DIR}/.${name}.zip.partial)

function(fail message)
  file(REMOVE_RECURSE ${staging} ${partial})
  message(FATAL_ERROR "${message}")
endfunction()

# The licence and the notices into `folder`, lines ended as `newline` ends them.
function(write_licence folder notices newline)
  file(READ ${source}/LICENSE licence)
  file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/notices/${notices} parts)
  file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/notices/fonts.txt fonts)
  foreach(text licence parts fonts)
    string(REPLACE "\n" "${newline}" ${text} "${${text}}")
  endforeach()
  file(WRITE ${folder}/LICENSE.txt "${licence}")
  file(WRITE ${folder}/THIRD-PARTY-NOTICES.txt "${parts}${newline}${fonts}")
endfunction()

file(REMOVE_RECURSE ${staging} ${partial})
if(PAGE)
  file(COPY ${PAGE}/ DESTINATION ${staging}/${name})
  write_licence(${staging}/${name} web-page.txt "\n")
  set(contents ${name})
else()
  # What the install text calls the player's editions.
  if(BITS EQUAL 64)
    set(EDITION "64-bit edition (AIMP x64)")
    set(OTHER_PACKAGE Brisvaldomatics-${VERSION}-win32.zip)
    set(OTHER_EDITION "32-bit edition")
    set(PLUGINS_FOLDER "C:\\Program Files\\AIMP\\Plugins")
  else()
    set(EDITION "32-bit edition")
    set(OTHER_PACKAGE Brisvaldomatics-${VERSION}-win64.zip)
    set(OTHER_EDITION "64-bit edition")
    # Where 64-bit Windows installs 32-bit programs.
    set(PLUGINS_FOLDER "C:\\Program Files (x86)\\AIMP\\Plugins")
  endif()
  set(plugin_folder ${staging}/Plugins/Brisvaldomatics)
  file(MAKE_DIRECTORY ${plugin_folder})
  set(dll ${plugin_folder}/Brisvaldomatics.dll)
  file(COPY_FILE ${DLL} ${dll} RESULT copied)
  if(copied)
    fail("cannot copy ${DLL}: ${copied}")
  endif()
  if(STRIP)
    execute_process(COMMAND ${STRIP} --strip-all ${dll} RESULT_VARIABLE stripped)
    if(stripped)
      fail("${STRIP} failed on ${dll}")
    endif()
  endif()
  # In the plug-in's folder, so that they go wherever the DLL goes; in
  # Windows lines, which Notepad wants.
  write_licence(${plugin_folder} windows-plugin.txt "\r\n")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/INSTALL.txt.in ${staging}/INSTALL.txt @ONLY NEWLINE_STYLE CRLF)
  set(contents INSTALL.txt Plugins)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${partial} --format=zip ${contents}
                WORKING_DIRECTORY ${staging} RESULT_VARIABLE zipped)
if(zipped)
  fail("cannot write ${package}")
endif()
file(RENAME ${partial} ${package})
file(REMOVE_RECURSE ${staging})
message(STATUS "Release package: ${package}")
