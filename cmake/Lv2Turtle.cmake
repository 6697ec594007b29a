# SPDX-License-Identifier: AGPL-3.0-or-later
# Run after JUCE's LV2 helper has written the bundle's Turtle, to make it data that every host and
# validator reads cleanly. JUCE writes:
# - every effect as a plain lv2:Plugin, so hosts file it under "Plugin": we add lv2:CompressorPlugin,
#   and doap:Project, the class doap:maintainer and doap:release belong to;
# - the e-mail address as a relative URI (lilv resolves it against the bundle): we make it mailto:;
# - no licence: we name ours;
# - its own minor and micro versions from the project's last two numbers, so 0.1.0 reads as an odd,
#   development, minor version, and only in dsp.ttl: we write the versions we are given in both
#   dsp.ttl and manifest.ttl, where lilv compares copies of the bundle without loading them;
# - a preset for each program, which for our one nameless program is a nameless preset holding a
#   state key no vocabulary defines: we drop it;
# - in ui.ttl, a feature among the extension data and an interface among the optional features: we
#   remove both from where they do not belong (each is also declared where it does).
# Each change replaces text that must occur exactly once; if JUCE's output changes shape, the build
# stops here. A file that already carries our changes is left alone.
# Usage: cmake -DBUNDLE=<dir> -DURI=<plug-in URI> -DEMAIL=<address> -DLICENSE=<uri> -DMINOR=<n> -DMICRO=<n> -P Lv2Turtle.cmake
cmake_minimum_required(VERSION 3.22)
foreach(var BUNDLE URI EMAIL LICENSE MINOR MICRO)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(replace_once file text_var old new)
  set(text "${${text_var}}")
  string(FIND "${text}" "${old}" first)
  string(FIND "${text}" "${old}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    string(REPLACE "\t" "\\t" shown "${old}")
    message(FATAL_ERROR "${file}: expected exactly once:\n${shown}\n"
                        "The framework's LV2 output has changed; update cmake/Lv2Turtle.cmake.")
  endif()
  string(REPLACE "${old}" "${new}" text "${text}")
  set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

set(versions "\tlv2:minorVersion ${MINOR} ;\n\tlv2:microVersion ${MICRO} ;\n")

set(file "${BUNDLE}/dsp.ttl")
file(READ "${file}" ttl)
if(NOT ttl MATCHES "doap:Project")
  replace_once("${file}" ttl "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:CompressorPlugin , doap:Project ;\n")
  replace_once("${file}" ttl "\t\tfoaf:mbox <${EMAIL}> ;\n" "\t\tfoaf:mbox <mailto:${EMAIL}> ;\n")
  string(REGEX MATCH "\tlv2:minorVersion [0-9]+ ;\n\tlv2:microVersion [0-9]+ ;\n" juce_versions "${ttl}")
  if(NOT juce_versions)
    message(FATAL_ERROR "${file}: no lv2:minorVersion and lv2:microVersion lines; update cmake/Lv2Turtle.cmake.")
  endif()
  replace_once("${file}" ttl "${juce_versions}" "${versions}\tdoap:license <${LICENSE}> ;\n")
  file(WRITE "${file}" "${ttl}")
endif()

set(file "${BUNDLE}/manifest.ttl")
file(READ "${file}" ttl)
if(NOT ttl MATCHES "lv2:minorVersion")
  replace_once("${file}" ttl "\trdfs:seeAlso <dsp.ttl> .\n" "${versions}\trdfs:seeAlso <dsp.ttl> .\n")
  replace_once("${file}" ttl "<${URI}:preset1>\n\ta pset:Preset ;\n\tlv2:appliesTo <${URI}> ;\n\trdfs:label \"\" ;\n\tstate:state [ <${URI}:Program> \"0\"^^xsd:int ; ] .\n" "")
  if(ttl MATCHES "pset:Preset")
    message(FATAL_ERROR "${file}: more presets than the one nameless program; update cmake/Lv2Turtle.cmake.")
  endif()
  file(WRITE "${file}" "${ttl}")
endif()

set(file "${BUNDLE}/ui.ttl")
file(READ "${file}" ttl)
if(ttl MATCHES "\t\tui:noUserResize ,\n\t\tui:resize ;\n")
  replace_once("${file}" ttl "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n"
                             "\t\topts:interface ,\n\t\tui:resize ;\n")
  replace_once("${file}" ttl "\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;\n"
                             "\t\tui:noUserResize ,\n\t\topts:options ;\n")
  file(WRITE "${file}" "${ttl}")
endif()
