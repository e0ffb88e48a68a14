# The object benchmarks keep their store in memory.
if(TARGET bench_sessions_objects)
  target_link_libraries(bench_sessions_objects PRIVATE tw_testsupport)
endif()
# Reading messages through the real server beside Dovecot's IMAP FETCH of the same ones
# (`./dev bench` style in full: read_vs_imap.py ... 1000).
if(NOT TEST bench.sessions.read_vs_imap)
  add_test(NAME bench.sessions.read_vs_imap
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/read_vs_imap.py
            $<TARGET_FILE:twspra> $<TARGET_FILE:twpomake> $<TARGET_FILE:twscript>
            ${CMAKE_CURRENT_BINARY_DIR}/read-vs-imap 10)
  set_tests_properties(bench.sessions.read_vs_imap PROPERTIES LABELS "bench")
endif()
# The login benchmark runs the real server, its maker and twscript.
if(b STREQUAL "server_logins")
  target_compile_definitions(bench_sessions_server_logins PRIVATE TWSPRA="$<TARGET_FILE:twspra>"
    TWPOMAKE="$<TARGET_FILE:twpomake>" TWSCRIPT="$<TARGET_FILE:twscript>")
  add_dependencies(bench_sessions_server_logins twspra twpomake twscript)
  # Its server takes a pipe and a name directory of the benchmark's own (ServerEnv.h).
  target_link_libraries(bench_sessions_server_logins PRIVATE tw_testsupport)
  set_tests_properties(bench.sessions.server_logins PROPERTIES ENVIRONMENT "TW_BENCH_SMALL=1")
endif()
# Downloading through the real server over TCP and the pipe beside socat copying the same
# bytes (`./dev bench` style in full: download_vs_socat.py ... 10).
if(NOT TEST bench.sessions.download_vs_socat)
  add_test(NAME bench.sessions.download_vs_socat
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/download_vs_socat.py
            $<TARGET_FILE:twspra> $<TARGET_FILE:twpomake> $<TARGET_FILE:twscript>
            ${CMAKE_CURRENT_BINARY_DIR}/download-vs-socat 1)
  set_tests_properties(bench.sessions.download_vs_socat PROPERTIES LABELS "bench")
endif()
