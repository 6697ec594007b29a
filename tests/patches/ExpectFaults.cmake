# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs CheckSeries.cmake on tests/patches/broken, a series with one fault a patch, and passes only
# if the check fails naming each fault and nothing else (the references that do exist there, such
# as host.LV2 and Idle.*, must not be reported).
#
#   cmake -DSOURCE_DIR=. -P tests/patches/ExpectFaults.cmake
cmake_minimum_required(VERSION 3.22)
set(expected
  "series names missing.patch, which is not in the folder"
  "unlisted.patch is in the folder but not in the series"
  "no-author.patch has neither Author nor Origin"
  "no-test.patch has no Test field"
  "dead-references.patch: Test names the CTest test lv2.nothing,"
  "dead-references.patch: Test names the file tests/host/NoSuchTest.cpp,"
  "dead-references.patch: Test names the GoogleTest test Host.NoSuchCase/VST3,"
  "dead-references.patch: Test names the file HostTest.cpp,"
  "dead-references.patch: Test names the file tests/fuzz/corpus/bad-no-such-\\*,")

execute_process(
  COMMAND "${CMAKE_COMMAND}" -DPATCH_DIR=${CMAKE_CURRENT_LIST_DIR}/broken -DSOURCE_DIR=${SOURCE_DIR}
          -P "${CMAKE_CURRENT_LIST_DIR}/CheckSeries.cmake"
  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a broken series:\n${output}")
endif()
# CMake wraps long messages: join the lines back before looking.
string(REGEX REPLACE "\n +" " " joined "${output}")
set(missing "")
foreach(line IN LISTS expected)
  if(NOT joined MATCHES "${line}")
    string(APPEND missing "\n  ${line}")
  endif()
endforeach()
string(REGEX MATCHALL "\n    [^\n]" reported "${output}")
list(LENGTH reported reported_count)
list(LENGTH expected expected_count)
if(missing OR NOT reported_count EQUAL expected_count)
  message(FATAL_ERROR "The check reported ${reported_count} faults, not the ${expected_count} expected;"
                      " missing:${missing}\nIt said:\n${output}")
endif()
message(STATUS "The check names each of the ${expected_count} faults in the broken series")
