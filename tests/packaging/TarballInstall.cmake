# SPDX-License-Identifier: AGPL-3.0-or-later
# Makes the tarball with cpack, unpacks it and runs its install.sh for scratch homes
# (tests/packaging/InstallScript.sh): the plug-ins, the programs, the menu entry and the manual
# pages must land in the per-user folders (the entry naming the program by its full path) and
# --uninstall must remove every one of them again, and nothing else.
cmake_minimum_required(VERSION 3.22)
foreach(var CPACK CPACK_CONFIG WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
include("${CMAKE_CURRENT_LIST_DIR}/MakePackage.cmake")
make_package(TGZ "*.tar.gz" tarball)
file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${WORK_DIR}/unpacked")
file(GLOB installers "${WORK_DIR}/unpacked/*/install.sh")
if(NOT installers)
  message(FATAL_ERROR "no install.sh at the tarball's top folder")
endif()

# The installer's cases (layout, quoting, arguments, updates, uninstall, odd ways of starting it)
# run in scratch homes of their own.
get_filename_component(archive "${installers}" DIRECTORY)
if(CLAP AND NOT EXISTS "${archive}/lib/clap/kronvald/KRONVALD.clap")
  message(FATAL_ERROR "the CLAP was built, but the tarball lacks lib/clap/kronvald/KRONVALD.clap")
endif()
execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/InstallScript.sh" "${archive}" "${WORK_DIR}/homes"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the tarball's installer is faulty:\n${out}${err}")
endif()
message(STATUS "the tarball installs for one user and uninstalls cleanly")
