# The batch benchmark's test run adds a few hundred users, not ten thousand.
if(b STREQUAL "batch_add")
  set_tests_properties(bench.directory.batch_add PROPERTIES ENVIRONMENT "TW_BENCH_SMALL=1")
endif()
