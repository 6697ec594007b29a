# SPDX-License-Identifier: AGPL-3.0-or-later
# Makes the Debian package with cpack, unpacks it into a scratch root with dpkg -x and checks what
# a user's system would receive: the plug-ins in the system folders, each bundle with the licence
# and notices, the programs, their manual pages, the menu entry and its icons, Debian's copyright
# and changelog with the README and the changelog it points to, control fields that dpkg and
# apt need, lintian at its pedantic level and hardening-check on every binary. The unpacked LV2
# is then read by lv2info from there, so a bundle that only works inside the build tree fails.
# The package is made twice, with the build tree's files touched in between as a rebuild would:
# the two must be the same bytes, their times those of the last commit.
cmake_minimum_required(VERSION 3.22)
foreach(var CPACK CPACK_CONFIG WORK_DIR SOURCE_DIR PKG_DIR VERSION URI ARCH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# The package's own configuration must supply the time, not the caller's environment.
unset(ENV{SOURCE_DATE_EPOCH})
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/root")
include("${CMAKE_CURRENT_LIST_DIR}/MakePackage.cmake")
make_package(DEB "*.deb" deb)

set(failures "")
function(fault what)
  set(failures "${failures}\n  ${what}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND dpkg-deb -x "${deb}" "${WORK_DIR}/root" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x exits ${rc}: ${err}")
endif()
execute_process(COMMAND dpkg-deb -f "${deb}" Package Version Architecture Section Depends Provides Maintainer
                OUTPUT_VARIABLE control)
message(STATUS "control fields:\n${control}")
foreach(field "Package: kronvald" "Version: ${VERSION}" "Section: sound" "Provides: lv2-plugin")
  string(FIND "${control}" "${field}\n" at)
  if(at EQUAL -1)
    fault("the control file lacks \"${field}\"")
  endif()
endforeach()
if(NOT control MATCHES "\nDepends: [^\n]*libc6")
  fault("Depends names no libraries (dpkg-shlibdeps did not run)")
endif()
# The renderer reads FLAC, AIFF and Ogg Vorbis through libsndfile: dpkg-shlibdeps must have seen it.
if(NOT control MATCHES "\nDepends: ([^\n]*[ ,])?libsndfile1[ ,(\n]")
  fault("Depends lacks libsndfile1")
endif()
# The X libraries JUCE opens by name at run time, which dpkg-shlibdeps cannot see.
foreach(library libx11-6 libxext6 libxrandr2 libxinerama1 libxcursor1 libxrender1 libxss1)
  if(NOT control MATCHES "\nDepends: ([^\n]*[ ,])?${library}[ ,(\n]")
    fault("Depends lacks ${library}")
  endif()
endforeach()

# Everything goes under /usr, and these are the files that must be there.
set(root "${WORK_DIR}/root")
file(GLOB top RELATIVE "${root}" "${root}/*")
if(NOT top STREQUAL "usr")
  fault("files outside /usr: ${top}")
endif()
set(vst3 "usr/lib/vst3/KRONVALD.vst3/Contents")
set(lv2 "usr/lib/lv2/KRONVALD.lv2")
set(doc "usr/share/doc/kronvald")
set(expected
  "${vst3}/${ARCH}-linux/KRONVALD.so"
  "${lv2}/libKRONVALD.so" "${lv2}/manifest.ttl" "${lv2}/dsp.ttl"
  usr/bin/kronvald usr/bin/kronvald-render
  usr/share/applications/kronvald.desktop
  usr/share/man/man1/kronvald.1.gz usr/share/man/man1/kronvald-render.1.gz
  "${doc}/copyright" "${doc}/changelog.gz" "${doc}/CHANGELOG.md.gz" "${doc}/README.md.gz"
  "${doc}/THIRD_PARTY_NOTICES.md" "${doc}/OFL.txt")
if(CLAP)
  list(APPEND expected usr/lib/clap/kronvald/KRONVALD.clap)
endif()
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/kronvald.png)
endforeach()
foreach(bundle "${vst3}/Resources" "${lv2}")
  foreach(name LICENSE THIRD_PARTY_NOTICES.md OFL.txt)
    list(APPEND expected "${bundle}/${name}")
  endforeach()
endforeach()
foreach(path IN LISTS expected)
  if(NOT EXISTS "${root}/${path}")
    fault("missing /${path}")
  endif()
endforeach()

# The copies in the bundles are the repository's files, not stale or empty ones.
foreach(pair "LICENSE|LICENSE" "THIRD_PARTY_NOTICES.md|THIRD_PARTY_NOTICES.md" "assets/fonts/OFL.txt|OFL.txt")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  foreach(bundle "${vst3}/Resources" "${lv2}")
    if(EXISTS "${root}/${bundle}/${name}")
      file(SHA256 "${SOURCE_DIR}/${source}" want)
      file(SHA256 "${root}/${bundle}/${name}" got)
      if(NOT want STREQUAL got)
        fault("/${bundle}/${name} differs from ${source}")
      endif()
    endif()
  endforeach()
endforeach()
if(EXISTS "${root}/${doc}/copyright")
  file(READ "${root}/${doc}/copyright" copyright)
  if(NOT copyright MATCHES "GNU AFFERO GENERAL PUBLIC LICENSE" OR NOT copyright MATCHES "or \\(at your option\\) any later version")
    fault("the copyright file does not carry the AGPL, version 3 or later")
  endif()
endif()

foreach(program kronvald kronvald-render)
  execute_process(COMMAND test -x "${root}/usr/bin/${program}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fault("/usr/bin/${program} is not executable")
  endif()
endforeach()
# Shared objects are loaded, not run: 0644, as Debian installs them.
execute_process(COMMAND find "${root}/usr/lib" ( -name "*.so" -o -name "*.clap" ) -perm /111 OUTPUT_VARIABLE executable_objects)
if(executable_objects)
  fault("shared objects with execute permission:\n${executable_objects}")
endif()
if(EXISTS "${root}/usr/share/applications/kronvald.desktop")
  file(READ "${root}/usr/share/applications/kronvald.desktop" desktop)
  # Its StartupWMClass is held to the real window's class by host.standalone.
  foreach(line "Exec=kronvald" "Icon=kronvald" "Type=Application")
    if(NOT desktop MATCHES "\n${line}\n")
      fault("the menu entry lacks ${line}")
    endif()
  endforeach()
endif()

# The unpacked LV2, found through LV2_PATH, as a compressor (lilv names the class from the
# system's LV2 vocabularies, which the path therefore names too).
find_program(LV2INFO lv2info)
if(LV2INFO)
  set(ENV{LV2_PATH} "${root}/usr/lib/lv2:/usr/lib/lv2")
  execute_process(COMMAND "${LV2INFO}" "${URI}" RESULT_VARIABLE rc OUTPUT_VARIABLE info ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT info MATCHES "\tClass: +Compressor Plugin\n")
    fault("lv2info does not find the unpacked LV2 as a Compressor Plugin (exit ${rc}):\n${info}${err}")
  endif()
  if(NOT info MATCHES "Binary: +file://${root}/${lv2}/libKRONVALD\\.so")
    fault("lv2info finds another copy of the plug-in than the unpacked one")
  endif()
endif()

find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND "${LINTIAN}" --pedantic -I --no-tag-display-limit "${deb}" OUTPUT_VARIABLE report ERROR_VARIABLE err)
  message(STATUS "lintian --pedantic -I:\n${report}${err}")
  string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" errors "${report}")
  string(REGEX MATCHALL "(^|\n)[A-Z]: kronvald[^:]*: hardening-[^\n]*" hardening "${report}")
  if(errors OR hardening)
    fault("lintian errors, warnings or hardening tags:${errors}${hardening}")
  endif()
else()
  message(STATUS "lintian is not installed: the package is not linted")
endif()

# Debian's hardening checks on every binary: stack protector, fortified calls, read-only
# relocations bound at load time (and a position-independent executable for the programs). Not
# control-flow protection: Debian 12's C start files carry no IBT/SHSTK mark, so no program linked
# there can (its own jackd and lv2info fail that check too), though our code is compiled for it.
find_program(HARDENING_CHECK hardening-check)
if(HARDENING_CHECK)
  file(GLOB_RECURSE objects "${root}/usr/lib/*.so" "${root}/usr/lib/*.clap")
  execute_process(COMMAND "${HARDENING_CHECK}" --nocfprotection
                          "${root}/usr/bin/kronvald" "${root}/usr/bin/kronvald-render" ${objects}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
  message(STATUS "hardening-check exit ${rc}:\n${report}${err}")
  if(NOT rc EQUAL 0)
    fault("hardening-check fails:\n${report}${err}")
  endif()
else()
  message(STATUS "hardening-check (Debian package devscripts) is not installed: the binaries are not checked")
endif()

# Reproducible: every file carries the last commit's time, and a second package, made after the
# build tree's files were touched as a fresh build would leave them, is the same bytes.
execute_process(COMMAND git -C "${SOURCE_DIR}" log -1 --format=%ct
                OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(rc EQUAL 0)
  file(GLOB_RECURSE files "${root}/*")
  set(wrong_times "")
  foreach(path IN LISTS files)
    file(TIMESTAMP "${path}" time "%s" UTC)
    if(NOT time STREQUAL commit_time)
      string(APPEND wrong_times "\n    ${path}")
    endif()
  endforeach()
  if(wrong_times)
    fault("files whose time is not the last commit's (${commit_time}):${wrong_times}")
  endif()
else()
  message(STATUS "not a git checkout: the file times are not compared with the last commit's")
endif()
file(GLOB_RECURSE built "${PKG_DIR}/*")
if(built)
  file(TOUCH ${built})
endif()
file(RENAME "${WORK_DIR}/out" "${WORK_DIR}/first")
make_package(DEB "*.deb" second)
file(SHA256 "${second}" second_sum)
get_filename_component(name "${deb}" NAME)
file(SHA256 "${WORK_DIR}/first/${name}" first_sum)
if(NOT first_sum STREQUAL second_sum)
  fault("two packages of the same tree differ (sha256 ${first_sum} and ${second_sum})")
endif()

if(failures)
  message(FATAL_ERROR "the Debian package is faulty:${failures}")
endif()
message(STATUS "the Debian package has the expected layout and is reproducible")
