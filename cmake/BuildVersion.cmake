# The programs' version, written into a header at every build (see
# tools/host/CMakeLists.txt):
#   cmake -DSOURCE=... -DPROJECT_VERSION=... -DOUTPUT=FILE.h -P BuildVersion.cmake
# What git describe says of the source, or, built outside git, the
# project's version. The header is rewritten only when it changed, so that
# a build without a new commit compiles nothing again, and one with a new
# commit never keeps the old version.
set(version ${PROJECT_VERSION})
set(origin "The project's version: built outside git.")
find_program(GIT git)
if(GIT)
  # Only the source's own repository: a release's source unpacked inside
  # another one (a packager's) is described by its version, not by theirs.
  execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  file(REAL_PATH ${SOURCE} source)
  if(NOT failed AND EXISTS "${top}")
    file(REAL_PATH ${top} top)
  endif()
  if(NOT failed AND top STREQUAL source)
    execute_process(COMMAND ${GIT} -C ${SOURCE} describe --tags --always --dirty
                    OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND NOT described STREQUAL "")
      set(version ${described})
      set(origin "From git describe when it was built; the project's version is ${PROJECT_VERSION}.")
    endif()
  endif()
endif()

# The licence's name and its holders, as LICENSE gives them.
file(STRINGS ${SOURCE}/LICENSE licence LIMIT_COUNT 1)
file(STRINGS ${SOURCE}/LICENSE copyright REGEX "^Copyright " LIMIT_COUNT 1)

function(literal name value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(APPEND text "inline constexpr char ${name}[] = \"${value}\";\n")
  set(text "${text}" PARENT_SCOPE)
endfunction()
set(text "#pragma once\n// Written by cmake/BuildVersion.cmake at each build.\n\nnamespace bvm::host {\n\n")
literal(kBuildVersion "${version}")
literal(kBuildVersionOrigin "${origin}")
literal(kBuildCopyright "${copyright}")
literal(kBuildLicence "${licence}")
string(APPEND text "\n}  // namespace bvm::host\n")

set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
