# SPDX-License-Identifier: AGPL-3.0-or-later
# sord_validate checks the bundle's Turtle against the LV2 vocabularies it uses: any error or
# warning fails, so a bad URI, a property used outside its class, or a framework update that writes
# worse data shows here before a host trips over it. The versions the build gives the bundle are
# checked in both files that carry them.
cmake_minimum_required(VERSION 3.22)
foreach(var BUNDLE SORD_VALIDATE MINOR MICRO)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# The vocabularies: the bundles of the system's LV2 headers package, leaving out any plug-in that
# happens to be installed beside them.
file(GLOB schemas /usr/lib/lv2/*.lv2/*.ttl /usr/local/lib/lv2/*.lv2/*.ttl)
set(vocabularies "")
foreach(file IN LISTS schemas)
  get_filename_component(dir "${file}" DIRECTORY)
  if(EXISTS "${dir}/manifest.ttl")
    file(READ "${dir}/manifest.ttl" manifest)
    if(NOT manifest MATCHES "lv2:Plugin")
      list(APPEND vocabularies "${file}")
    endif()
  endif()
endforeach()
if(NOT vocabularies)
  message(FATAL_ERROR "no LV2 vocabularies under /usr/lib/lv2 (Debian package lv2-dev)")
endif()
file(GLOB bundle_files "${BUNDLE}/*.ttl")
if(NOT bundle_files)
  message(FATAL_ERROR "no Turtle files in ${BUNDLE}")
endif()
set(failures "")
# The class our build step adds must be among what is validated, as a class lv2core defines.
file(READ "${BUNDLE}/dsp.ttl" dsp)
if(NOT dsp MATCHES "\ta lv2:Plugin , lv2:CompressorPlugin , doap:Project ;\n")
  string(APPEND failures "\n  dsp.ttl does not declare the plug-in an lv2:CompressorPlugin and a doap:Project")
endif()
# Hosts and package tools show the licence from the plug-in's data.
if(NOT dsp MATCHES "\tdoap:license <https?://spdx\\.org/licenses/AGPL-3\\.0-or-later> ;\n")
  string(APPEND failures "\n  dsp.ttl names no doap:license, or not the AGPL 3.0 or later")
endif()
# Hosts print a parameter's unit beside its value ("30.2 %") only if the data names it.
if(NOT dsp MATCHES "plug:drywet\n\ta lv2:Parameter ;\n(\t[^\n]*\n)*\tunits:unit units:pc")
  string(APPEND failures "\n  dsp.ttl gives the parameter drywet no unit (units:unit units:pc)")
endif()
# lilv compares copies of a bundle by the versions in both files.
file(READ "${BUNDLE}/manifest.ttl" manifest)
foreach(name dsp manifest)
  string(REGEX MATCHALL "lv2:(minor|micro)Version [0-9]+" found "${${name}}")
  if(NOT found STREQUAL "lv2:minorVersion ${MINOR};lv2:microVersion ${MICRO}")
    string(APPEND failures "\n  ${name}.ttl carries \"${found}\", not minor ${MINOR} and micro ${MICRO}")
  endif()
endforeach()

execute_process(COMMAND "${SORD_VALIDATE}" ${vocabularies} ${bundle_files}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "${out}${err}")
message(STATUS "sord_validate exit ${rc}\n${report}")
if(NOT report MATCHES "Found ([0-9]+) errors among [0-9]+ files")
  message(FATAL_ERROR "sord_validate did not finish")
endif()
if(NOT CMAKE_MATCH_1 EQUAL 0 OR NOT rc EQUAL 0)
  string(APPEND failures "\n  sord_validate finds ${CMAKE_MATCH_1} errors (exit ${rc})")
endif()
string(REGEX MATCHALL "(^|\n)(error|warning): [^\n]*" findings "${report}")
if(findings)
  string(APPEND failures "\n  sord_validate reports:${findings}")
endif()

if(failures)
  message(FATAL_ERROR "the bundle's Turtle is faulty:${failures}")
endif()
message(STATUS "sord_validate finds nothing in the bundle")
