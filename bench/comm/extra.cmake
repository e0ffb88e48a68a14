# The transport benchmark numbers its pipe from the range the tests' servers use.
if(b STREQUAL "transports")
  target_include_directories(bench_comm_transports PRIVATE ${PROJECT_SOURCE_DIR}/testsupport/include)
endif()
