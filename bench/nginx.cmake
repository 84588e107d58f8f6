# A pass through the real main window on a real X server against nginx, beside a bare libcurl
# loop over the same pages; driven by pass_nginx.sh.
if(TARGET tq_ui)
    add_executable(tq_bench_nginx ${CMAKE_CURRENT_LIST_DIR}/nginx_bench.cpp)
    target_link_libraries(tq_bench_nginx PRIVATE tq_ui tq_app tq_pass CURL::libcurl Qt6::Test)
    target_include_directories(tq_bench_nginx PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
endif()
