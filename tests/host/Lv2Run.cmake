# SPDX-License-Identifier: AGPL-3.0-or-later
# The LV2, installed the way install_plugins installs it, runs the demo loop at mix 50 through an LV2
# host on Debian's lilv (kronvald-lv2run); kronvald-render runs the processor directly over the same
# loop. The two must agree within 1e-6.
#
# Debian's lv2apply would be the obvious host, but it stops at "Port 4 has unsupported type": it
# knows audio and control ports only, and JUCE's LV2 wrapper always has two atom ports; nor could
# it set the mix, which is a patch:writable property, not a control port.
foreach(var BUNDLE URI LV2RUN RENDER DEMO_LOOP COMPARE WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run expect_zero)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK_DIR}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "$ ${ARGN}\n${out}${err}")
  if(expect_zero AND NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc})")
  elseif(NOT expect_zero AND rc EQUAL 0)
    message(FATAL_ERROR "succeeded, but must not")
  endif()
  set(run_err "${err}" PARENT_SCOPE)
endfunction()

# A folder of its own stands for ~/.lv2: the test leaves the developer's installed copy alone, and
# since nothing but the copy is on LV2_PATH, the run proves the bundle works away from the build tree.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/lv2")
file(COPY "${BUNDLE}" DESTINATION "${WORK_DIR}/lv2")
set(ENV{LV2_PATH} "${WORK_DIR}/lv2")

run(TRUE "${DEMO_LOOP}" demo.wav)
run(TRUE "${RENDER}" demo.wav render.wav --mix 50 --block 512)

# The plug-in takes the mix with the first block, after it has prepared, and ramps to it over 30 ms;
# the processor run directly starts at the value. A pre-roll of silence lets the ramp finish while
# the detector rests at its floor, so both runs start the music in the same state.
run(TRUE "${LV2RUN}" demo.wav lv2.wav "${URI}" --set drywet=50 --block 512 --preroll 4800)
if(run_err MATCHES "[Ee]rror|[Ww]arning")
  message(FATAL_ERROR "lilv or the plug-in complained while running")
endif()

run(TRUE "${COMPARE}" lv2.wav render.wav --tolerance 1e-6)
# ...and the mix reached the sound: half wet is far from the dry loop.
run(FALSE "${COMPARE}" lv2.wav demo.wav --tolerance 0.01)
