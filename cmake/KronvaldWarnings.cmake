# SPDX-License-Identifier: AGPL-3.0-or-later
# One warnings policy for every target we write, in each of our projects (the plug-in's, the
# engine-only one, the web page's engine): every source file of ours is compiled with the same
# warnings, and with KRONVALD_WARNINGS_AS_ERRORS (on in every preset) any of them fails the build.
# Sources from elsewhere are left to their authors: the framework's, which compile inside our
# targets (the shared code, the host test), GoogleTest and Google Benchmark built from source for
# cross targets, and files generated in the build tree.
option(KRONVALD_WARNINGS_AS_ERRORS "Treat warnings in our own sources as errors" OFF)
get_filename_component(KRONVALD_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

if(MSVC)
  set(KRONVALD_WARNING_FLAGS /W4)
else()
  # Accepted alike by GCC and clang (emscripten's too). GCC's guesses at values that may be used
  # uninitialised change with its optimiser and are mostly wrong, so they are left out.
  set(KRONVALD_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wsign-compare -Wsign-conversion
      -Wfloat-equal -Wswitch-enum -Wmissing-field-initializers -Wredundant-decls -Wno-ignored-qualifiers
      $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant>
      $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
endif()
if(KRONVALD_WARNINGS_AS_ERRORS)
  list(APPEND KRONVALD_WARNING_FLAGS $<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>)
endif()

# Applies the policy to the sources of every target defined in DIR and the folders below it; each
# project calls it once, last, so that no target escapes it.
function(kronvald_apply_warnings dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  set(ours "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(c|cc|cpp|mm)$")
        continue()
      endif()
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      string(FIND "${path}" "${KRONVALD_SOURCE_ROOT}/" in_tree)
      string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_build)
      string(FIND "${path}" "${KRONVALD_SOURCE_ROOT}/build/" in_builds)
      if(in_tree EQUAL 0 AND NOT in_build EQUAL 0 AND NOT in_builds EQUAL 0)
        list(APPEND ours "${path}")
      endif()
    endforeach()
  endforeach()
  if(ours)
    list(REMOVE_DUPLICATES ours)
    # Appended: other options on the same files (the AVX2 kernel's) must stay.
    set_property(SOURCE ${ours} DIRECTORY "${dir}" APPEND PROPERTY COMPILE_OPTIONS ${KRONVALD_WARNING_FLAGS})
  endif()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kronvald_apply_warnings("${subdir}")
  endforeach()
endfunction()
