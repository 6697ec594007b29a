# SPDX-License-Identifier: AGPL-3.0-or-later
# The engine benchmark needs no framework: the engine, the tests' signals, and SLEEF (Debian:
# libsleef-dev) on x86-64 when it is there, as the other candidate library it is measured against.
function(kronvald_engine_bench target)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests)
  # The engine's own maths at AVX2's width, built as the engine's AVX2 kernel is.
  set(avx2_file ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EngineBenchAvx2.cpp)
  target_sources(${target} PRIVATE ${avx2_file})
  kronvald_avx2_source(${avx2_file})
  find_library(KRONVALD_SLEEF_LIBRARY sleef)
  if(KRONVALD_SLEEF_LIBRARY AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND NOT MSVC)
    target_compile_definitions(${target} PRIVATE KRONVALD_BENCH_SLEEF=1)
    target_link_libraries(${target} PRIVATE ${KRONVALD_SLEEF_LIBRARY})
  endif()
endfunction()
