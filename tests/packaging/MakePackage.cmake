# SPDX-License-Identifier: AGPL-3.0-or-later
# make_package(GENERATOR PATTERN OUT_VAR): runs cpack with one generator into WORK_DIR/out and
# returns the one file it made that matches PATTERN; anything else stops the test.
function(make_package generator pattern out_var)
  execute_process(COMMAND "${CPACK}" -G ${generator} --config "${CPACK_CONFIG}" -B "${WORK_DIR}/out"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack -G ${generator} exits ${rc}:\n${out}${err}")
  endif()
  file(GLOB made "${WORK_DIR}/out/${pattern}")
  list(LENGTH made count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack -G ${generator} made ${count} files ${pattern}, not one: ${made}")
  endif()
  message(STATUS "package: ${made}")
  set(${out_var} "${made}" PARENT_SCOPE)
endfunction()
