# SPDX-License-Identifier: AGPL-3.0-or-later
# Makes the Debian package with cpack, unpacks it into a scratch root with dpkg -x and checks what
# a user's system would receive: the plug-ins in the system folders, each bundle with the licence
# and notices, the program, its menu entry and icon, Debian's copyright and changelog, control
# fields that dpkg accepts, and (where lintian is installed) no lintian errors. The unpacked LV2
# is then read by lv2info from there, so a bundle that only works inside the build tree fails.
cmake_minimum_required(VERSION 3.22)
foreach(var CPACK CPACK_CONFIG WORK_DIR SOURCE_DIR VERSION URI ARCH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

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
execute_process(COMMAND dpkg-deb -f "${deb}" Package Version Architecture Section Depends Maintainer
                OUTPUT_VARIABLE control)
message(STATUS "control fields:\n${control}")
foreach(field "Package: kronvald" "Version: ${VERSION}" "Section: sound")
  string(FIND "${control}" "${field}\n" at)
  if(at EQUAL -1)
    fault("the control file lacks \"${field}\"")
  endif()
endforeach()
if(NOT control MATCHES "\nDepends: [^\n]*libc6")
  fault("Depends names no libraries (dpkg-shlibdeps did not run)")
endif()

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
  usr/bin/kronvald
  usr/share/applications/kronvald.desktop
  usr/share/icons/hicolor/256x256/apps/kronvald.png
  usr/share/man/man1/kronvald.1.gz
  "${doc}/copyright" "${doc}/changelog.gz" "${doc}/THIRD_PARTY_NOTICES.md" "${doc}/OFL.txt")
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

execute_process(COMMAND test -x "${root}/usr/bin/kronvald" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fault("/usr/bin/kronvald is not executable")
endif()
if(EXISTS "${root}/usr/share/applications/kronvald.desktop")
  file(READ "${root}/usr/share/applications/kronvald.desktop" desktop)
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
  execute_process(COMMAND "${LINTIAN}" --no-tag-display-limit "${deb}" OUTPUT_VARIABLE report ERROR_VARIABLE err)
  message(STATUS "lintian:\n${report}${err}")
  string(REGEX MATCHALL "(^|\n)E: [^\n]*" errors "${report}")
  if(errors)
    fault("lintian errors:${errors}")
  endif()
else()
  message(STATUS "lintian is not installed: the package is not linted")
endif()

if(failures)
  message(FATAL_ERROR "the Debian package is faulty:${failures}")
endif()
message(STATUS "the Debian package has the expected layout")
