# The search against memmem on the same 16 MiB pages, and the charset decision beside a fetch.
add_executable(tq_bench_find ${CMAKE_CURRENT_LIST_DIR}/find_bench.cpp)
target_link_libraries(tq_bench_find PRIVATE tq_pass tq_app tq_testserver)
