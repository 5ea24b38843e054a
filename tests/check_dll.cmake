cmake_minimum_required(VERSION 3.25)
# Checks the built DLL as a file: PE32+ for x86-64 or PE32 for x86, with
# address randomisation and no execution of data, one export named exactly as
# the host looks it up, and imports from Windows' own DLLs alone, without the
# ones it loads on first use.
#   cmake -DOBJDUMP=<objdump> -DDLL=<file> -DBITS=<64 or 32> -P check_dll.cmake
if(BITS EQUAL 64)
  set(format pei-x86-64)
  set(image "PE32+ x86-64")
  # 64-bit images also take the whole 64-bit address space for randomisation.
  set(characteristics HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT)
elseif(BITS EQUAL 32)
  set(format pei-i386)
  set(image "PE32 x86")
  set(characteristics DYNAMIC_BASE NX_COMPAT)
else()
  message(FATAL_ERROR "check_dll.cmake needs -DBITS=64 or -DBITS=32")
endif()
execute_process(COMMAND ${OBJDUMP} -f ${DLL} OUTPUT_VARIABLE header COMMAND_ERROR_IS_FATAL ANY)
if(NOT header MATCHES "file format ${format}\n")
  message(FATAL_ERROR "${DLL} is not a ${image} image:\n${header}")
endif()
# Without its relocations the image could not be moved, randomisation or not.
if(NOT header MATCHES "HAS_RELOC")
  message(FATAL_ERROR "${DLL} has no relocations:\n${header}")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)

string(REGEX MATCH "DllCharacteristics[^\n]*\n(\t+[A-Z_]+\n)*" flags "${dump}")
foreach(flag IN LISTS characteristics)
  if(NOT flags MATCHES "\t${flag}\n")
    message(FATAL_ERROR "${DLL} lacks ${flag} in its DllCharacteristics:\n${flags}")
  endif()
endforeach()

# The export names are listed after the ordinal and name table's heading.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start LESS 0)
  message(FATAL_ERROR "${DLL} has no export table")
endif()
string(SUBSTRING "${dump}" ${start} -1 table)
string(FIND "${table}" "\n\n" end)
string(SUBSTRING "${table}" 0 ${end} table)
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" exports "${table}")
list(LENGTH exports count)
if(NOT count EQUAL 1 OR NOT exports MATCHES "^\\[ *[0-9]+\\] AIMPPluginGetHeader$")
  message(FATAL_ERROR "expected the one export AIMPPluginGetHeader, found: ${exports}")
endif()

set(system_dlls kernel32.dll user32.dll gdi32.dll msvcrt.dll shlwapi.dll advapi32.dll ole32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${DLL}")
endif()
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" name "${line}")
  string(TOLOWER "${name}" name)
  if(NOT name IN_LIST system_dlls)
    message(FATAL_ERROR "${DLL} imports ${name}, which is not one of Windows' own DLLs it may use")
  endif()
endforeach()
message(STATUS "${DLL}: ${image}, ${characteristics}, exports AIMPPluginGetHeader, imports ${imports}")
