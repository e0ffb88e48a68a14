# The login benchmark runs the real server, its maker and twscript.
if(b STREQUAL "server_logins")
  target_compile_definitions(bench_sessions_server_logins PRIVATE TWSPRA="$<TARGET_FILE:twspra>"
    TWPOMAKE="$<TARGET_FILE:twpomake>" TWSCRIPT="$<TARGET_FILE:twscript>")
  add_dependencies(bench_sessions_server_logins twspra twpomake twscript)
endif()
