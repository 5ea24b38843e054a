# What `cmake --install` puts where Linux desktops find it: the programs, the
# plug-in library they load, the live meter's desktop entry and icon; and the
# Debian package CPack makes of it (cpack -G DEB in the build folder).
install(TARGETS brisvaldomatics-live brisvaldomatics-preview RUNTIME DESTINATION ${BVM_INSTALL_PROGRAM_DIR})
install(TARGETS Brisvaldomatics LIBRARY DESTINATION ${BVM_INSTALL_PLUGIN_DIR})
# The ALSA tap: its PCM type where alsa-lib looks for plug-ins, and the
# configuration that defines the PCM brisvaldomatics where ALSA's packages
# put theirs, linked from the folder that Debian's alsa-lib reads: that
# link, outside any prefix, goes with the box's component.
install(TARGETS bvm_alsa_tap LIBRARY DESTINATION ${BVM_INSTALL_ALSA_PLUGIN_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/tap/50-brisvaldomatics.conf DESTINATION share/alsa/alsa.conf.d)
set(tap_link ${PROJECT_BINARY_DIR}/tap/50-brisvaldomatics.conf)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/tap)
file(CREATE_LINK /usr/share/alsa/alsa.conf.d/50-brisvaldomatics.conf ${tap_link} SYMBOLIC)
install(FILES ${tap_link} DESTINATION /etc/alsa/conf.d COMPONENT box EXCLUDE_FROM_ALL)
# The web page that the live meter serves.
install(DIRECTORY ${BVM_BUILT_PAGE_DIR}/ DESTINATION ${BVM_INSTALL_PAGE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/live/brisvaldomatics-live.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/artwork/icon.png DESTINATION share/icons/hicolor/256x256/apps
        RENAME brisvaldomatics.png)
include(${CMAKE_CURRENT_LIST_DIR}/ManualPages.cmake)

# The meter as a hi-fi box's display, started at boot: the service and its
# options, where systemd and the system's administrator look for them
# whatever the prefix. A component of its own, which the package holds and
# an install under a prefix leaves out unless it is asked for
# (cmake --install BUILD --component box, as root). The unit names the
# program where the package puts it; under another prefix, where that
# prefix has it, decided when it is installed.
set(box_unit ${PROJECT_BINARY_DIR}/box/brisvaldomatics-live.service)
install(CODE "
  file(READ ${PROJECT_SOURCE_DIR}/tools/live/box/brisvaldomatics-live.service unit)
  string(REPLACE \"ExecStart=/usr/bin/\" \"ExecStart=\${CMAKE_INSTALL_PREFIX}/${BVM_INSTALL_PROGRAM_DIR}/\" unit \"\${unit}\")
  file(WRITE ${box_unit} \"\${unit}\")"
  COMPONENT box EXCLUDE_FROM_ALL)
install(FILES ${box_unit} DESTINATION /lib/systemd/system COMPONENT box EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/tools/live/box/brisvaldomatics-live.default DESTINATION /etc/default
        RENAME brisvaldomatics-live COMPONENT box EXCLUDE_FROM_ALL)

# Debian's copyright file and changelog (cmake/debian/), the changelog
# compressed as Debian wants it. Its newest entry is this version's.
set(changelog ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
file(STRINGS ${changelog} newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^brisvaldomatics \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog has no entry for version ${PROJECT_VERSION} at its top: ${newest}")
endif()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9n -c ${changelog} > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${changelog})
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION share/doc/brisvaldomatics)

set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL Unspecified box)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_NAME brisvaldomatics)
set(CPACK_PACKAGE_VENDOR "Brisvaldomatics")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Stereo loudness meter: live on the desktop, and rendered to video")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A stereo loudness meter in the manner of a studio hardware meter.
brisvaldomatics-live shows what the computer plays (through PulseAudio,
PipeWire, JACK, ALSA or MPD's pipe), a recording input or a file, live: in
a window on a desktop, or full screen on a display without one, as a hi-fi
box's own display, started at boot by its service;
brisvaldomatics-preview renders it from a sound file to a video or a
picture. Both drive the meter's AIMP plug-in, built for Linux. Players
that write straight to ALSA are heard through the ALSA PCM brisvaldomatics,
which passes their sound on to the device untouched.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brisvaldomatics developers <developers@brisvaldomatics.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${BVM_DEBIAN_ARCH})
# The libraries the programs and the plug-ins link (SDL2, libpulse, JACK's
# and ALSA's libraries, libsndfile, ffmpeg's libraries, libspng, pixman),
# found by dpkg-shlibdeps: JACK's library, never a JACK server.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The preview writes its videos with the ffmpeg program; the live meter
# shows titles in Chinese, Japanese and Korean with a font that has them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, fonts-wqy-microhei")
# The service's user is made with adduser; the service's configuration is
# the user's, kept across upgrades. The live meter sets its text in DejaVu.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/prerm
    ${PROJECT_SOURCE_DIR}/cmake/debian/postrm ${PROJECT_SOURCE_DIR}/cmake/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
