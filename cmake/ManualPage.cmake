# One manual page from a program's --help (see ManualPages.cmake):
#   cmake -DHELP2MAN=... -DPROGRAM=... [-DEMULATOR=...] -DADDITIONS=FILE.h2m -DVERSION=... -DPLUGIN_DIR=lib/...
#         -DPAGE=OUT.1 -P ManualPage.cmake
# makes OUT.1.gz, with @PLUGIN_DIR@ in the additions the plug-in's folder. Each heading of --help but Options ("Exit status:") becomes
# a section of its own, where help2man would make it a subsection.
get_filename_component(folder ${PAGE} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
configure_file(${ADDITIONS} ${PAGE}.h2m @ONLY)
# A cross build's program runs under its emulator: help2man runs the
# command it is given through the shell, and names the page after its last word.
if(EMULATOR)
  set(PROGRAM "${EMULATOR} ${PROGRAM}")
endif()
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 "--manual=User Commands" --version-string=${VERSION}
          --include=${PAGE}.h2m --output=${PAGE} ${PROGRAM}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "help2man could not make ${PAGE} from ${PROGRAM} --help")
endif()
file(READ ${PAGE} text)
string(REGEX MATCHALL "\n\\.SS \"[^\"\n]*:\"" headings "${text}")
foreach(heading IN LISTS headings)
  string(REGEX REPLACE "\n\\.SS \"([^\"\n]*):\"" "\\1" name "${heading}")
  string(TOUPPER "${name}" name)
  string(REPLACE "${heading}" "\n.SH \"${name}\"" text "${text}")
endforeach()
file(WRITE ${PAGE} "${text}")
execute_process(COMMAND gzip -9nf ${PAGE} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${PAGE}")
endif()
