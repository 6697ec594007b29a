# SPDX-License-Identifier: AGPL-3.0-or-later
#
# Where JUCE comes from, in this order:
#   1. KRONVALD_JUCE_DIR, a JUCE 8 source tree given by the user;
#   2. on Debian, the `juce` source package of Debian 13 (scripts/juce-debian.sh);
#   3. elsewhere, the pinned JUCE release fetched by CMake (needs access to the public code host).
# Our changes to JUCE (patches/juce/*.patch) are applied to a copy inside this build tree, never
# to the given tree or to a download cache, so build trees and checkouts cannot disturb each other.

set(KRONVALD_JUCE_DIR "" CACHE PATH "A JUCE 8 source tree to build with (it is copied, not changed)")
set(KRONVALD_JUCE_FETCH_TAG "8.0.6" CACHE STRING "JUCE release fetched when no other source is found")
set(KRONVALD_JUCE_FETCH_SHA256 "" CACHE STRING
    "SHA-256 of the fetched JUCE release archive; empty: printed after the first download")

set(_juce_root "${CMAKE_BINARY_DIR}/_deps")
set(_juce_copy "${_juce_root}/juce")
set(KRONVALD_JUCE_SKIP_PATCHES "" CACHE STRING
    "Names of our JUCE patches to leave out (to show the fault a patch mends); normally empty")
# patches/juce/series orders the patches. It and every patch are configure dependencies, so an
# edit to any of them makes a fresh, re-patched copy at the next build.
set(_juce_patch_dir "${CMAKE_CURRENT_LIST_DIR}/../patches/juce")
file(STRINGS "${_juce_patch_dir}/series" _juce_series REGEX "^[^#]")
set(_juce_patches "")
foreach(_name IN LISTS _juce_series)
  string(STRIP "${_name}" _name)
  if(_name AND NOT _name IN_LIST KRONVALD_JUCE_SKIP_PATCHES)
    list(APPEND _juce_patches "${_juce_patch_dir}/${_name}")
  endif()
endforeach()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_juce_patch_dir}/series" ${_juce_patches})

# What the copy was made from; a change to any of it makes a fresh copy.
set(_juce_origin "${KRONVALD_JUCE_DIR}")
if(NOT _juce_origin)
  if(EXISTS /etc/debian_version)
    set(_juce_origin "debian")
  else()
    set(_juce_origin "fetch ${KRONVALD_JUCE_FETCH_TAG}")
  endif()
endif()
set(_juce_stamp "${_juce_origin}")
foreach(_patch IN LISTS _juce_patches)
  file(SHA256 "${_patch}" _sum)
  string(APPEND _juce_stamp "\n${_sum}")
endforeach()
set(_juce_stamp_file "${_juce_root}/juce.stamp")
if(EXISTS "${_juce_stamp_file}")
  file(READ "${_juce_stamp_file}" _old_stamp)
else()
  set(_old_stamp "")
endif()

if(NOT _old_stamp STREQUAL _juce_stamp OR NOT EXISTS "${_juce_copy}/CMakeLists.txt")
  file(REMOVE_RECURSE "${_juce_copy}" "${_juce_stamp_file}")
  if(KRONVALD_JUCE_DIR)
    if(NOT EXISTS "${KRONVALD_JUCE_DIR}/CMakeLists.txt" OR NOT EXISTS "${KRONVALD_JUCE_DIR}/modules")
      message(FATAL_ERROR "KRONVALD_JUCE_DIR=${KRONVALD_JUCE_DIR} is not a JUCE source tree")
    endif()
    message(STATUS "JUCE: copying ${KRONVALD_JUCE_DIR}")
    file(MAKE_DIRECTORY "${_juce_copy}")
    # What add_subdirectory needs; examples and extras stay behind.
    file(COPY "${KRONVALD_JUCE_DIR}/CMakeLists.txt" "${KRONVALD_JUCE_DIR}/modules" "${KRONVALD_JUCE_DIR}/LICENSE.md"
         DESTINATION "${_juce_copy}")
    file(COPY "${KRONVALD_JUCE_DIR}/extras/Build" DESTINATION "${_juce_copy}/extras")
  elseif(_juce_origin STREQUAL "debian")
    message(STATUS "JUCE: Debian source package (scripts/juce-debian.sh)")
    execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/juce-debian.sh" "${_juce_copy}"
                    RESULT_VARIABLE _result)
    if(_result)
      message(FATAL_ERROR "Could not get JUCE from Debian's archive; set KRONVALD_JUCE_DIR to a JUCE 8 tree")
    endif()
  else()
    set(_url "https://github.com/juce-framework/JUCE/archive/refs/tags/${KRONVALD_JUCE_FETCH_TAG}.tar.gz")
    set(_archive "${_juce_root}/juce-${KRONVALD_JUCE_FETCH_TAG}.tar.gz")
    message(STATUS "JUCE: fetching ${_url}")
    if(KRONVALD_JUCE_FETCH_SHA256)
      file(DOWNLOAD "${_url}" "${_archive}" EXPECTED_HASH SHA256=${KRONVALD_JUCE_FETCH_SHA256} STATUS _status)
    else()
      file(DOWNLOAD "${_url}" "${_archive}" STATUS _status)
    endif()
    list(GET _status 0 _code)
    if(_code)
      message(FATAL_ERROR "Could not fetch JUCE (${_status}); set KRONVALD_JUCE_DIR to a JUCE 8 tree")
    endif()
    if(NOT KRONVALD_JUCE_FETCH_SHA256)
      file(SHA256 "${_archive}" _got)
      message(WARNING "JUCE ${KRONVALD_JUCE_FETCH_TAG} fetched without a recorded hash; its SHA-256 is ${_got}. "
                      "Pass -DKRONVALD_JUCE_FETCH_SHA256=${_got} (or record it in cmake/JuceSource.cmake) "
                      "so that a different archive is refused next time.")
    endif()
    file(ARCHIVE_EXTRACT INPUT "${_archive}" DESTINATION "${_juce_root}/extract")
    file(GLOB _top "${_juce_root}/extract/*")
    file(RENAME "${_top}" "${_juce_copy}")
    file(REMOVE_RECURSE "${_juce_root}/extract" "${_archive}")
  endif()

  # POSIX patch, on every system (Git for Windows ships one).
  find_program(KRONVALD_PATCH patch HINTS "$ENV{ProgramFiles}/Git/usr/bin" REQUIRED)
  foreach(_patch IN LISTS _juce_patches)
    get_filename_component(_name "${_patch}" NAME)
    message(STATUS "JUCE: applying ${_name}")
    # Strictly: no fuzz, no guessing, so a patch that no longer fits stops the build.
    execute_process(COMMAND "${KRONVALD_PATCH}" -p1 -s -F0 --batch --no-backup-if-mismatch -i "${_patch}"
                    WORKING_DIRECTORY "${_juce_copy}" RESULT_VARIABLE _result)
    if(_result)
      message(FATAL_ERROR "${_name} does not apply to this JUCE (${_juce_origin})")
    endif()
  endforeach()
  file(WRITE "${_juce_stamp_file}" "${_juce_stamp}")
endif()

set(KRONVALD_JUCE_SOURCE "${_juce_copy}")
