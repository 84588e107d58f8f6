# Pages that never end (a 2 bytes/s drip, an endless fast stream) and a cookie flood followed by
# a fetch of an unrelated host.
add_executable(tq_bench_fetch_limits ${CMAKE_CURRENT_LIST_DIR}/fetch_limits_bench.cpp)
target_link_libraries(tq_bench_fetch_limits PRIVATE tq_pass tq_app tq_testserver)
target_include_directories(tq_bench_fetch_limits PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
add_executable(tq_bench_fetch_cookies ${CMAKE_CURRENT_LIST_DIR}/fetch_cookie_bench.cpp)
target_link_libraries(tq_bench_fetch_cookies PRIVATE tq_pass tq_app tq_testserver)
