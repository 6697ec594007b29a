# SPDX-License-Identifier: AGPL-3.0-or-later
# Makes the tarball with cpack, unpacks it and runs its install.sh for a scratch home: the
# plug-ins, the program and the menu entry must land in the per-user folders (the entry naming
# the program by its full path) and --uninstall must remove every one of them again.
cmake_minimum_required(VERSION 3.22)
foreach(var CPACK CPACK_CONFIG WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/unpacked" "${WORK_DIR}/home")
include("${CMAKE_CURRENT_LIST_DIR}/MakePackage.cmake")
make_package(TGZ "*.tar.gz" tarball)
file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${WORK_DIR}/unpacked")
file(GLOB installers "${WORK_DIR}/unpacked/*/install.sh")
if(NOT installers)
  message(FATAL_ERROR "no install.sh at the tarball's top folder")
endif()

set(home "${WORK_DIR}/home")
set(ENV{HOME} "${home}")
unset(ENV{XDG_DATA_HOME})
set(installed
  .vst3/KRONVALD.vst3/Contents/Resources/LICENSE
  .lv2/KRONVALD.lv2/manifest.ttl
  .lv2/KRONVALD.lv2/THIRD_PARTY_NOTICES.md
  .local/bin/kronvald
  .local/share/applications/kronvald.desktop
  .local/share/icons/hicolor/256x256/apps/kronvald.png
  .local/share/doc/kronvald/copyright)

set(failures "")
execute_process(COMMAND sh "${installers}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "install.sh exit ${rc}: ${out}${err}")
if(NOT rc EQUAL 0)
  string(APPEND failures "\n  install.sh exits ${rc}")
endif()
foreach(path IN LISTS installed)
  if(NOT EXISTS "${home}/${path}")
    string(APPEND failures "\n  install.sh left no ~/${path}")
  endif()
endforeach()
if(EXISTS "${home}/.local/share/applications/kronvald.desktop")
  file(READ "${home}/.local/share/applications/kronvald.desktop" desktop)
  if(NOT desktop MATCHES "\nExec=${home}/.local/bin/kronvald\n")
    string(APPEND failures "\n  the menu entry does not name ~/.local/bin/kronvald")
  endif()
endif()

execute_process(COMMAND sh "${installers}" --uninstall RESULT_VARIABLE rc)
file(GLOB_RECURSE left RELATIVE "${home}" "${home}/*")
if(NOT rc EQUAL 0 OR left)
  string(APPEND failures "\n  install.sh --uninstall exits ${rc} and leaves: ${left}")
endif()

if(failures)
  message(FATAL_ERROR "the tarball's installer is faulty:${failures}")
endif()
message(STATUS "the tarball installs for one user and uninstalls cleanly")
