# SPDX-License-Identifier: AGPL-3.0-or-later
# What a release carries beyond the plug-ins themselves: the licence and notices inside each
# bundle, the LV2's Turtle made clean, the install rules and the packages CPack makes from them
# (`cpack -G DEB` for a Debian package, `cpack -G TGZ` for an archive with a per-user installer).

set(kronvald_notices
  "${PROJECT_SOURCE_DIR}/LICENSE"
  "${PROJECT_SOURCE_DIR}/THIRD_PARTY_NOTICES.md"
  "${PROJECT_SOURCE_DIR}/assets/fonts/OFL.txt")
set(kronvald_vst3_bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:Kronvald_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
set(kronvald_lv2_bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:Kronvald_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")

# The notices go into the built bundles, so every copy of a bundle carries them: the one in the
# build tree, the one install_plugins copies and the packaged one. The bundles embed the font, so
# its licence must travel with them.
add_custom_command(TARGET Kronvald_VST3 POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${kronvald_vst3_bundle}/Contents/Resources"
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different ${kronvald_notices} "${kronvald_vst3_bundle}/Contents/Resources"
  VERBATIM)
add_custom_command(TARGET Kronvald_LV2 POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different ${kronvald_notices} "${kronvald_lv2_bundle}"
  COMMAND "${CMAKE_COMMAND}" -DBUNDLE=${kronvald_lv2_bundle} -DURI=${KRONVALD_LV2_URI} -DEMAIL=${KRONVALD_EMAIL}
          -DLICENSE=http://spdx.org/licenses/AGPL-3.0-or-later
          -DMINOR=${KRONVALD_LV2_MINOR} -DMICRO=${KRONVALD_LV2_MICRO}
          -P "${CMAKE_CURRENT_LIST_DIR}/Lv2Turtle.cmake"
  VERBATIM)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

# Install rules, relative to the prefix: /usr in the Debian package, the archive's top folder in
# the tarball (its install.sh then copies the same tree into the user's folders).
# Installing (and so cpack) takes what is built and builds nothing: without this it would first
# build every target, tests and benchmarks included.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(kronvald_doc_dir share/doc/kronvald)
# The bundles' files take the default modes (0644, folders 0755): a plug-in is loaded, not run.
install(DIRECTORY "${kronvald_vst3_bundle}" DESTINATION lib/vst3)
install(DIRECTORY "${kronvald_lv2_bundle}" DESTINATION lib/lv2)
# A CLAP is one file; where it is built (the SDK found), it goes where hosts look: /usr/lib/clap
# in the Debian package, ~/.clap from the tarball. In a folder of its own there: CPack gives any
# shared object straight inside a folder of /usr/lib ldconfig calls in the maintainer scripts,
# which do nothing for a plug-in (lintian's maintscript-calls-ldconfig), and CLAP hosts search
# their folders recursively, as the format asks of them.
if(TARGET Kronvald_CLAP)
  install(FILES "$<TARGET_FILE:Kronvald_CLAP>" DESTINATION lib/clap/kronvald)
  set(kronvald_has_clap 1)
else()
  set(kronvald_has_clap 0)
endif()
install(PROGRAMS "$<TARGET_FILE:Kronvald_Standalone>" DESTINATION bin RENAME kronvald)
install(PROGRAMS "$<TARGET_FILE:kronvald-render>" DESTINATION bin)
# Bundles and programs are copied as files, which CPACK_STRIP_FILES does not reach: strip them
# where they were installed, as Debian's own packaging does.
install(CODE "
  file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/*.so\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/*.clap\")
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded
                          \${binaries} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/kronvald\"
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/kronvald-render\"
                  COMMAND_ERROR_IS_FATAL ANY)")
install(FILES packaging/linux/kronvald.desktop DESTINATION share/applications)
# The menu icon in the sizes desktops ask for (packaging/linux/icon.py draws them).
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES packaging/linux/icons/kronvald-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME kronvald.png)
endforeach()
install(FILES THIRD_PARTY_NOTICES.md assets/fonts/OFL.txt DESTINATION ${kronvald_doc_dir})

# Debian wants the licence as doc/<package>/copyright, a changelog beside it and manual pages, all
# but the licence gzipped without a timestamp; they are made from the files above at configure
# time, with the README and the project's own changelog, to which the Debian changelog points.
set(kronvald_pkg_dir "${CMAKE_BINARY_DIR}/packaging")
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" kronvald_license_text)
file(WRITE "${kronvald_pkg_dir}/copyright"
  "KRONVALD ${PROJECT_VERSION}, a one-knob parallel compressor.\n"
  "Copyright (C) 2026 Kronvald <${KRONVALD_EMAIL}>\n\n"
  "This program is free software: you can redistribute it and/or modify it under the terms of\n"
  "the GNU Affero General Public License as published by the Free Software Foundation, either\n"
  "version 3 of the License, or (at your option) any later version. Its full text follows.\n"
  "The third-party works it contains or links, and their licences, are listed in\n"
  "/usr/share/doc/kronvald/THIRD_PARTY_NOTICES.md; the font's licence is in OFL.txt there.\n\n"
  "${kronvald_license_text}")
find_program(KRONVALD_GZIP gzip REQUIRED)
function(kronvald_gzip_copy source name)
  configure_file("${source}" "${kronvald_pkg_dir}/${name}" COPYONLY)
  execute_process(COMMAND "${KRONVALD_GZIP}" -9nf "${kronvald_pkg_dir}/${name}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()
configure_file(packaging/linux/changelog.in "${kronvald_pkg_dir}/changelog.in" @ONLY)
kronvald_gzip_copy("${kronvald_pkg_dir}/changelog.in" changelog)
kronvald_gzip_copy(CHANGELOG.md CHANGELOG.md)
kronvald_gzip_copy(README.md README.md)
kronvald_gzip_copy(packaging/linux/kronvald.1 kronvald.1)
kronvald_gzip_copy(packaging/linux/kronvald-render.1 kronvald-render.1)
install(FILES "${kronvald_pkg_dir}/copyright" "${kronvald_pkg_dir}/changelog.gz"
              "${kronvald_pkg_dir}/CHANGELOG.md.gz" "${kronvald_pkg_dir}/README.md.gz"
        DESTINATION ${kronvald_doc_dir})
install(FILES "${kronvald_pkg_dir}/kronvald.1.gz" "${kronvald_pkg_dir}/kronvald-render.1.gz"
        DESTINATION share/man/man1)

set(CPACK_PACKAGE_NAME kronvald)
set(CPACK_PACKAGE_VENDOR "Kronvald")
set(CPACK_PACKAGE_CONTACT "Kronvald <${KRONVALD_EMAIL}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kronvald.audio")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-knob parallel compressor (VST3, LV2, Standalone)")
set(CPACK_PACKAGE_DESCRIPTION
  "KRONVALD blends the input with a heavily compressed copy of itself;\none control, Dry/Wet, sets the blend. This package holds the VST3 and\nLV2 plug-ins, the Standalone program and kronvald-render, which runs\nthe plug-in over a WAV, FLAC, AIFF or Ogg Vorbis file.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_FILE_NAME "kronvald-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens these by name at run time, so the shared-library scan cannot see them; the window
# needs every one (the screensaver extension keeps the screen awake while the Standalone plays).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1, libxrender1, libxss1")
set(CPACK_DEBIAN_PACKAGE_PROVIDES lv2-plugin)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The prefix and the installer differ by generator; see packaging/linux/CPackProject.cmake.in.
configure_file(packaging/linux/CPackProject.cmake.in "${kronvald_pkg_dir}/CPackProject.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${kronvald_pkg_dir}/CPackProject.cmake")
include(CPack)

# The packages as a user's system receives them (needs dpkg-deb; the tests make the packages
# themselves, so build the plug-ins first).
find_program(KRONVALD_DPKG_DEB dpkg-deb)
if(KRONVALD_BUILD_TESTS AND KRONVALD_DPKG_DEB)
  add_test(NAME package.deb
    COMMAND "${CMAKE_COMMAND}"
      -DCPACK=${CMAKE_CPACK_COMMAND}
      -DCPACK_CONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake
      -DWORK_DIR=${CMAKE_BINARY_DIR}/tests/package-deb
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DPKG_DIR=${kronvald_pkg_dir}
      -DVERSION=${PROJECT_VERSION}
      -DURI=${KRONVALD_LV2_URI}
      -DARCH=${CMAKE_SYSTEM_PROCESSOR}
      -DCLAP=${kronvald_has_clap}
      -P "${PROJECT_SOURCE_DIR}/tests/packaging/DebPackage.cmake")
  set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 600 RESOURCE_LOCK package)
  add_test(NAME package.tgz
    COMMAND "${CMAKE_COMMAND}"
      -DCPACK=${CMAKE_CPACK_COMMAND}
      -DCPACK_CONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake
      -DWORK_DIR=${CMAKE_BINARY_DIR}/tests/package-tgz
      -DCLAP=${kronvald_has_clap}
      -P "${PROJECT_SOURCE_DIR}/tests/packaging/TarballInstall.cmake")
  set_tests_properties(package.tgz PROPERTIES LABELS package TIMEOUT 600 RESOURCE_LOCK package)
endif()
