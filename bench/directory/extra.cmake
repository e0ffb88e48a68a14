# The batch benchmark's test run adds a few hundred users, not ten thousand.
if(b STREQUAL "batch_add")
  set_tests_properties(bench.directory.batch_add PROPERTIES ENVIRONMENT "TW_BENCH_SMALL=1")
endif()
# The audit benchmark's test run audits 1,000 items, not 100,000.
if(b STREQUAL "audit")
  set_tests_properties(bench.directory.audit PROPERTIES ENVIRONMENT "TW_BENCH_SMALL=1")
endif()
# The look-up benchmark's test run adds 1,000 entries, not up to 100,000.
if(b STREQUAL "lookups")
  set_tests_properties(bench.directory.lookups PROPERTIES ENVIRONMENT "TW_BENCH_SMALL=1")
endif()
