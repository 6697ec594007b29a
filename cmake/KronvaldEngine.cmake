# SPDX-License-Identifier: AGPL-3.0-or-later
# What the engine needs from the build, shared by the plug-in and the engine-only build.

# The engine's results are defined sample for sample in plain float arithmetic: no fused
# multiply-adds contracted by the compiler and no fast-math, on every compiler and target. (MSVC
# from Visual Studio 2022 contracts nothing under /fp:precise; the kernel's header also says so
# to older ones. clang-cl takes clang's own flag.)
include(CheckCXXCompilerFlag)
if(MSVC)
  add_compile_options(/fp:precise)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(/clang:-ffp-contract=off)
  endif()
else()
  check_cxx_compiler_flag(-ffp-contract=off KRONVALD_HAS_FP_CONTRACT_OFF)
  if(KRONVALD_HAS_FP_CONTRACT_OFF)
    add_compile_options(-ffp-contract=off)
  endif()
endif()

# xsimd (header-only) computes the levels and gains several samples at a time: SSE2 on x86-64,
# NEON on arm64, at the baseline each target guarantees; and on x86-64 AVX2 as well, chosen at
# run time where the processor has it.
# Only its headers are used (the same for every target), so they are found directly: Debian's
# package config would also pull in xtl, which the engine does not use.
# For a cross target they are taken from the build machine, and from a folder that holds them
# alone: the build machine's include folder would put its C library's headers before the target's
# (MinGW's, emscripten's).
if(NOT TARGET xsimd)
  if(CMAKE_CROSSCOMPILING)
    find_path(KRONVALD_XSIMD_INCLUDE xsimd/xsimd.hpp PATHS /usr/local/include /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(_xsimd_include "${CMAKE_BINARY_DIR}/xsimd-headers")
    file(MAKE_DIRECTORY "${_xsimd_include}")
    file(CREATE_LINK "${KRONVALD_XSIMD_INCLUDE}/xsimd" "${_xsimd_include}/xsimd" SYMBOLIC COPY_ON_ERROR)
  else()
    find_path(KRONVALD_XSIMD_INCLUDE xsimd/xsimd.hpp REQUIRED)
    set(_xsimd_include "${KRONVALD_XSIMD_INCLUDE}")
  endif()
  add_library(xsimd INTERFACE IMPORTED)
  target_include_directories(xsimd INTERFACE "${_xsimd_include}")
endif()

# Compiles FILE for AVX2 on x86-64, and for nothing beyond: FMA would round differently. A build
# for several Apple architectures at once compiles it for none (the file then holds no AVX2 code).
function(kronvald_avx2_source file)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT CMAKE_OSX_ARCHITECTURES MATCHES "arm64")
    if(MSVC)
      set_property(SOURCE ${file} APPEND PROPERTY COMPILE_OPTIONS /arch:AVX2)
    else()
      set_property(SOURCE ${file} APPEND PROPERTY COMPILE_OPTIONS -mavx2 -mno-fma)
      if(MINGW)
        # GCC keeps Windows stack frames 16-byte aligned (its bug 54412), so 32-byte spills must
        # not use aligned moves: the assembler turns them into unaligned ones.
        set_property(SOURCE ${file} APPEND PROPERTY COMPILE_OPTIONS -Wa,-muse-unaligned-vector-move)
      endif()
    endif()
  endif()
endfunction()

# The engine as one library, the only place its sources are listed: the plug-in's shared code, the
# tests, the benchmarks and the engine-only builds (tests/dsp/standalone: cross builds, WebAssembly)
# all link it. A function, so that each project creates it after its own compile options are set.
#
# KRONVALD_ENGINE_SCALAR builds it with no vector unit, the scalar kernel alone, as a target xsimd
# serves none of (WebAssembly without SIMD) must; natively, it lets that build be tested.
option(KRONVALD_ENGINE_SCALAR "Build the engine with its scalar kernel alone, no vector unit" OFF)
function(kronvald_add_engine_library)
  set(dsp ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../source/dsp)
  get_filename_component(dsp "${dsp}" ABSOLUTE)
  add_library(kronvald_engine STATIC ${dsp}/Engine.cpp ${dsp}/EngineAvx2.cpp)
  if(KRONVALD_ENGINE_SCALAR)
    target_compile_definitions(kronvald_engine PUBLIC KRONVALD_ENGINE_SCALAR=1)
  elseif(EMSCRIPTEN)
    # xsimd has no WebAssembly target of its own: emscripten maps SSE2 intrinsics onto WebAssembly
    # SIMD, so xsimd takes its SSE2 kernel and rounds as the native SSE2 build does. Public: the
    # engine's headers hold the kernel's code, and the module must be linked for SIMD too.
    target_compile_options(kronvald_engine PUBLIC -msimd128 -msse2)
    target_link_options(kronvald_engine PUBLIC -msimd128)
  else()
    kronvald_avx2_source(${dsp}/EngineAvx2.cpp)
  endif()
  target_include_directories(kronvald_engine PUBLIC ${dsp}/..)
  target_link_libraries(kronvald_engine PUBLIC xsimd)
  # Linked into plug-ins: nothing of it is exported from their binaries.
  set_target_properties(kronvald_engine PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
