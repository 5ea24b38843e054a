# The programs' manual pages, made from their --help by help2man with what
# each page adds beside the program (tools/*/PROGRAM.h2m): a new option
# appears in its page without a second edit. Installed compressed, as Debian
# wants them.
find_program(HELP2MAN help2man REQUIRED)
set(manual_pages)
foreach(program brisvaldomatics-live brisvaldomatics-preview)
  get_target_property(folder ${program} SOURCE_DIR)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
            -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
            -DADDITIONS=${folder}/${program}.h2m -DVERSION=${PROJECT_VERSION}
            -DPLUGIN_DIR=${BVM_INSTALL_PLUGIN_DIR} -DPAGE=${page}
            -P ${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake
    DEPENDS ${program} ${folder}/${program}.h2m ${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake
    COMMENT "Manual page of ${program}")
  list(APPEND manual_pages ${page}.gz)
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${manual_pages})
install(FILES ${manual_pages} DESTINATION share/man/man1)
