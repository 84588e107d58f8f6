# What a check's outcome adds: placing a found match in a 16 KB page and reading the outcome,
# beside the loopback fetch of that page and the search the check already makes.
add_executable(tq_bench_outcome ${CMAKE_CURRENT_LIST_DIR}/outcome_bench.cpp)
target_link_libraries(tq_bench_outcome PRIVATE tq_pass tq_testserver CURL::libcurl)
