# The batch benchmark's test run adds a few hundred users, not ten thousand.
if(b STREQUAL "batch_add")
  set_tests_properties(bench.directory.batch_add PROPERTIES ENVIRONMENT "TW_BENCH_SMALL=1")
endif()
# The audit benchmark's test run audits 1,000 items, not 100,000.
if(b STREQUAL "audit")
  set_tests_properties(bench.directory.audit PROPERTIES ENVIRONMENT "TW_BENCH_SMALL=1")
endif()
