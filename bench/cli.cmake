# tessmoorquarvel-check against nginx beside a bare libcurl loop; driven by cli_nginx.sh.
add_executable(tq_bench_cli ${CMAKE_CURRENT_LIST_DIR}/cli_bench.cpp)
target_link_libraries(tq_bench_cli PRIVATE tq_pass CURL::libcurl Threads::Threads)
target_include_directories(tq_bench_cli PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)

# tessmoorquarvel-check's start-up against a bare Qt Core program.
add_executable(tq_bench_cli_start ${CMAKE_CURRENT_LIST_DIR}/start_cli.cpp)
target_link_libraries(tq_bench_cli_start PRIVATE Qt6::Core)
