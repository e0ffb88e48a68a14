# The object benchmarks keep their store in memory.
if(TARGET bench_sessions_objects)
  target_link_libraries(bench_sessions_objects PRIVATE tw_testsupport)
endif()
