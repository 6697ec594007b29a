# SPDX-License-Identifier: AGPL-3.0-or-later
# The engine benchmark needs no framework: the engine, the tests' signals, and SLEEF (Debian:
# libsleef-dev) on x86-64 when it is there, as the other candidate library it is measured against.
function(kronvald_engine_bench target)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests)
  find_library(KRONVALD_SLEEF_LIBRARY sleef)
  if(KRONVALD_SLEEF_LIBRARY AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND NOT MSVC)
    target_compile_definitions(${target} PRIVATE KRONVALD_BENCH_SLEEF=1)
    target_link_libraries(${target} PRIVATE ${KRONVALD_SLEEF_LIBRARY})
  endif()
endfunction()
