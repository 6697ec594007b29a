# SPDX-License-Identifier: AGPL-3.0-or-later
# Run after JUCE's LV2 helper has written the bundle's Turtle: JUCE types every effect as a plain
# lv2:Plugin, so hosts file it under "Plugin". Adding lv2:CompressorPlugin (a subclass of
# lv2:DynamicsPlugin) lets them list it with the compressors; nothing else in the file changes.
# Usage: cmake -DTTL=<bundle>/dsp.ttl -P Lv2Class.cmake
cmake_minimum_required(VERSION 3.22)
if(NOT DEFINED TTL)
  message(FATAL_ERROR "TTL is not set")
endif()

set(class "lv2:CompressorPlugin")
file(READ "${TTL}" ttl)
if(ttl MATCHES "${class}")
  return()
endif()
# The plug-in's own subject is the only node JUCE types with a bare "a lv2:Plugin ;".
set(line "\ta lv2:Plugin ;\n")
string(FIND "${ttl}" "${line}" first)
string(FIND "${ttl}" "${line}" last REVERSE)
if(first EQUAL -1 OR NOT first EQUAL last)
  message(FATAL_ERROR "${TTL}: expected exactly one \"a lv2:Plugin ;\" line; "
                      "the framework's LV2 output has changed, so the class cannot be added")
endif()
string(REPLACE "${line}" "\ta lv2:Plugin , ${class} ;\n" ttl "${ttl}")
file(WRITE "${TTL}" "${ttl}")
