# Mail through the real server beside Postfix delivering into Dovecot's Maildirs, in the same
# run; under ctest two small cases (in full: mail_vs_postfix.py ... 100, every case).
if(NOT TEST bench.mta.mail_vs_postfix)
  add_test(NAME bench.mta.mail_vs_postfix
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/mail_vs_postfix.py
            $<TARGET_FILE:twspra> $<TARGET_FILE:twpomake> $<TARGET_FILE:twscript>
            ${CMAKE_CURRENT_BINARY_DIR}/mail-vs-postfix 10)
  set_tests_properties(bench.mta.mail_vs_postfix PROPERTIES LABELS "bench" ENVIRONMENT "TW_MAIL_CASES=1x1 10x10")
endif()

# One on-demand gateway run between two real servers beside local delivery of the same
# messages; under ctest five messages of each size (in full: gateway_vs_local.py ... 1000).
if(NOT TEST bench.mta.gateway_vs_local)
  add_test(NAME bench.mta.gateway_vs_local
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/gateway_vs_local.py
            $<TARGET_FILE:twspra> $<TARGET_FILE:twpomake> $<TARGET_FILE:twscript>
            ${CMAKE_CURRENT_BINARY_DIR}/gateway-vs-local $<TARGET_FILE:gw_run> ${CMAKE_BINARY_DIR}/programs/twspra.rsrc 5)
  set_tests_properties(bench.mta.gateway_vs_local PROPERTIES LABELS "bench" TIMEOUT 600)
endif()
