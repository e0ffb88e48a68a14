# The client's transfer through the real server beside a raw socat copy over loopback, and
# the login round trip (in full: transfer_vs_socat.py ... 10).
if(NOT TEST bench.client.transfer_vs_socat)
  add_test(NAME bench.client.transfer_vs_socat
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/transfer_vs_socat.py
            $<TARGET_FILE:twspra> $<TARGET_FILE:twpomake> $<TARGET_FILE:twclient>
            ${CMAKE_CURRENT_BINARY_DIR}/transfer-vs-socat 1)
  set_tests_properties(bench.client.transfer_vs_socat PROPERTIES LABELS "bench")
endif()
