# SPDX-License-Identifier: AGPL-3.0-or-later
# What the engine needs from the build, shared by the plug-in and the engine-only build.

# The engine's results are defined sample for sample in plain float arithmetic: no fused
# multiply-adds contracted by the compiler and no fast-math, on every compiler and target.
include(CheckCXXCompilerFlag)
if(MSVC)
  add_compile_options(/fp:precise)
else()
  check_cxx_compiler_flag(-ffp-contract=off KRONVALD_HAS_FP_CONTRACT_OFF)
  if(KRONVALD_HAS_FP_CONTRACT_OFF)
    add_compile_options(-ffp-contract=off)
  endif()
endif()

# xsimd (header-only) computes the levels and gains several samples at a time: SSE2 on x86-64,
# NEON on arm64, at the baseline each target guarantees.
# Only its headers are used (the same for every target), so they are found directly: Debian's
# package config would also pull in xtl, which the engine does not use.
if(NOT TARGET xsimd)
  find_path(KRONVALD_XSIMD_INCLUDE xsimd/xsimd.hpp REQUIRED)
  add_library(xsimd INTERFACE IMPORTED)
  target_include_directories(xsimd INTERFACE ${KRONVALD_XSIMD_INCLUDE})
endif()
