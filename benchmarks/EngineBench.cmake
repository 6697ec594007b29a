# SPDX-License-Identifier: AGPL-3.0-or-later
# The engine benchmark needs no framework: the engine and the tests' signals.
function(kronvald_engine_bench target)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests)
  # The engine's own maths at AVX2's width, built as the engine's AVX2 kernel is.
  set(avx2_file ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EngineBenchAvx2.cpp)
  target_sources(${target} PRIVATE ${avx2_file})
  kronvald_avx2_source(${avx2_file})
endfunction()
