# SPDX-License-Identifier: AGPL-3.0-or-later
# sord_validate checks the bundle's Turtle against the LV2 vocabularies it uses. JUCE 8's LV2
# wrapper writes the whole bundle and always draws the six findings listed below; anything else is
# new and fails the test, so a bad URI, name or description, or a framework update that writes
# worse data, shows here before a host trips over it.
cmake_minimum_required(VERSION 3.22)
foreach(var BUNDLE SORD_VALIDATE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(uri "https://kronvald.audio/plugins/kronvald")
set(lv2 "http://lv2plug.in/ns/lv2core#")
set(doap "http://usefulinc.com/ns/doap#")
set(ui "http://lv2plug.in/ns/extensions/ui#")
# One finding per line: message | subject | predicate | object, blank nodes written as _.
set(known
  # lv2:Plugin is not declared a doap:Project, where doap:maintainer and doap:release belong.
  "Subject not in domain <${doap}Project> | ${uri} | ${doap}maintainer | _"
  "Subject not in domain <${doap}Project> | ${uri} | ${doap}release | _"
  # ui.ttl lists a feature among the extension data, and an interface among the features.
  "Object not in range <${lv2}ExtensionData> | ${uri}:UI | ${lv2}extensionData | ${ui}noUserResize"
  "Object not in range <${lv2}Feature> | ${uri}:UI | ${lv2}optionalFeature | http://lv2plug.in/ns/ext/options#interface"
  # The preset for program 0 stores JUCE's own state key, which no vocabulary defines.
  "Use of undefined property | _ | ${uri}:Program | 0"
  "Property <${uri}:Program> has no label | _ | ${uri}:Program | 0")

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
# The class our build step adds must be among what is validated, as a class lv2core defines.
file(READ "${BUNDLE}/dsp.ttl" dsp)
if(NOT dsp MATCHES "\ta lv2:Plugin , lv2:CompressorPlugin ;\n")
  message(FATAL_ERROR "dsp.ttl does not declare the plug-in an lv2:CompressorPlugin")
endif()

execute_process(COMMAND "${SORD_VALIDATE}" ${vocabularies} ${bundle_files}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "${out}${err}")
message(STATUS "sord_validate exit ${rc}\n${report}")
if(NOT report MATCHES "Found [0-9]+ errors among [0-9]+ files")
  message(FATAL_ERROR "sord_validate did not finish")
endif()

# Each finding is a line "error: ..." or "warning: ..." followed by indented lines for the triple.
string(REPLACE "\n" ";" lines "${report}")
set(findings "")
set(current "")
foreach(line IN LISTS lines)
  if(line MATCHES "^(error|warning): (.*)$")
    if(current)
      list(APPEND findings "${current}")
    endif()
    set(current "${CMAKE_MATCH_2}")
  elseif(current AND line MATCHES "^ +([^ ].*)$")
    set(node "${CMAKE_MATCH_1}")
    if(node MATCHES "^b[0-9]+$")
      set(node "_")
    endif()
    string(APPEND current " | ${node}")
  endif()
endforeach()
if(current)
  list(APPEND findings "${current}")
endif()

set(unexpected "")
foreach(finding IN LISTS findings)
  if(NOT finding IN_LIST known)
    string(APPEND unexpected "\n  ${finding}")
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "sord_validate finds faults in the bundle:${unexpected}")
endif()
list(LENGTH findings count)
message(STATUS "only the ${count} findings JUCE's wrapper always draws")
