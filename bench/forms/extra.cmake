# How much of a core the mouse-tracking loops take while a button is held, on an X server of its
# own (the tracking demo of the forms tests).
if(NOT TEST bench.forms.tracking_cpu)
  add_test(NAME bench.forms.tracking_cpu
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/tracking_cpu.py
            $<TARGET_FILE:tw_track_demo> ${CMAKE_CURRENT_BINARY_DIR}/tracking-cpu)
  set_tests_properties(bench.forms.tracking_cpu PROPERTIES LABELS "bench")
endif()
