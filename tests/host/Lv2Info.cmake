# SPDX-License-Identifier: AGPL-3.0-or-later
# Debian's lv2info reads the built bundle as every lilv-based host will: it must find the plug-in
# under its name, with the ports and the one parameter that hosts connect to, and lilv must have
# nothing to complain about (it prints errors and warnings for faulty Turtle on stderr).
cmake_minimum_required(VERSION 3.22)
foreach(var BUNDLE URI LV2INFO LV2RUN WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

get_filename_component(lv2_dir "${BUNDLE}" DIRECTORY)
# The system's folder too, for the LV2 vocabularies lilv names the plug-in's class from.
set(ENV{LV2_PATH} "${lv2_dir}:/usr/lib/lv2")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(failures "")
function(fault what)
  set(failures "${failures}\n  ${what}" PARENT_SCOPE)
endfunction()
function(expect_match var regex what)
  if(NOT "${${var}}" MATCHES "${regex}")
    set(failures "${failures}\n  ${what}" PARENT_SCOPE)
  endif()
endfunction()

function(complaints_in text result)
  string(REGEX MATCHALL "[^\n]*([Ee][Rr][Rr][Oo][Rr]|[Ww][Aa][Rr][Nn][Ii][Nn][Gg])[^\n]*" lines "${text}")
  set(${result} "${lines}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${LV2INFO}" "${URI}" RESULT_VARIABLE rc OUTPUT_VARIABLE info ERROR_VARIABLE err)
message(STATUS "lv2info exit ${rc}\n${info}\nstderr:\n${err}")
if(NOT rc EQUAL 0)
  fault("lv2info exits ${rc}")
endif()
complaints_in("${err}" complaints)
if(complaints)
  fault("lilv complains on stderr: ${complaints}")
endif()
expect_match(info "\n\tName: +KRONVALD\n" "the plug-in is named KRONVALD")
# Hosts sort plug-ins by class: Ardour, Carla and others list it with the compressors.
expect_match(info "\n\tClass: +Compressor Plugin\n" "the plug-in's class is Compressor Plugin")
expect_match(info "\tBinary: +file://[^\n]*/KRONVALD\\.lv2/libKRONVALD\\.so\n" "the binary is the bundle's libKRONVALD.so")
# An address lilv does not read as a file beside the bundle, and no preset for hosts to list
# without a name (the one program needs none).
expect_match(info "\n\tAuthor Email: +mailto:[^@\n]+@[^@\n]+\n" "the author's e-mail is a mailto: URI")
expect_match(info "\n\tPresets: *\n\n" "no presets")

# Every port a host connects, in index order: audio in and out in stereo pairs, the atom ports that
# carry the parameter and its changes, and the three control ports JUCE's wrapper always declares.
set(ports
  "audio_in_1|AudioPort|InputPort"
  "audio_in_2|AudioPort|InputPort"
  "audio_out_1|AudioPort|OutputPort"
  "audio_out_2|AudioPort|OutputPort"
  "in|AtomPort|InputPort"
  "out|AtomPort|OutputPort"
  "latency|ControlPort|OutputPort"
  "freeWheeling|ControlPort|InputPort"
  "enabled|ControlPort|InputPort")
set(index 0)
foreach(port IN LISTS ports)
  string(REPLACE "|" ";" fields "${port}")
  list(GET fields 0 symbol)
  list(GET fields 1 kind)
  list(GET fields 2 direction)
  math(EXPR next "${index} + 1")
  string(FIND "${info}" "\tPort ${index}:\n" start)
  string(FIND "${info}" "\tPort ${next}:\n" end)
  if(start EQUAL -1)
    fault("port ${index} (${symbol}) is missing")
  else()
    if(end EQUAL -1)
      set(end 1000000)
    endif()
    math(EXPR length "${end} - ${start}")
    string(SUBSTRING "${info}" ${start} ${length} block)
    expect_match(block "\tSymbol: +${symbol}\n" "port ${index} has the symbol ${symbol}")
    expect_match(block "#${kind}\n" "port ${index} (${symbol}) is an ${kind}")
    expect_match(block "#${direction}\n" "port ${index} (${symbol}) is an ${direction}")
  endif()
  set(index ${next})
endforeach()
string(FIND "${info}" "\tPort ${index}:\n" extra)
if(NOT extra EQUAL -1)
  fault("no port after port 8")
endif()

# lv2info lists no parameters; the description it writes, and lilv read by kronvald-lv2run, show it.
execute_process(COMMAND "${LV2INFO}" -p "${WORK_DIR}/description.ttl" "${URI}" RESULT_VARIABLE rc ERROR_VARIABLE err)
complaints_in("${err}" complaints)
if(NOT rc EQUAL 0 OR complaints)
  fault("lv2info -p exits ${rc}: ${err}")
endif()
set(description "")
if(EXISTS "${WORK_DIR}/description.ttl")
  file(READ "${WORK_DIR}/description.ttl" description)
endif()
expect_match(description "patch#writable> <${URI}:drywet>" "drywet is patch:writable")
execute_process(COMMAND "${LV2RUN}" --list "${URI}" RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
message(STATUS "kronvald-lv2run --list exit ${rc}\n${listing}${err}")
if(NOT rc EQUAL 0)
  fault("kronvald-lv2run --list exits ${rc}")
endif()
string(REGEX MATCHALL "\n[^\n]+" lines "\n${listing}")
list(LENGTH lines count)
if(NOT count EQUAL 2)
  fault("a heading and exactly one writable parameter, not ${count} lines")
endif()
expect_match(listing "\n${URI}:drywet \"Dry/Wet\" http://lv2plug.in/ns/ext/atom#Float min 0 max 100 default 0\n"
             "Dry/Wet: a float from 0 to 100, 0 by default")

if(failures)
  message(FATAL_ERROR "lv2info found faults:${failures}")
endif()
message(STATUS "all lv2info checks passed")
