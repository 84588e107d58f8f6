# Whole-program scale figures: start to window, resident memory around a large pass, the cost of
# one check, the results box at a million lines and the window thread while chains write. One
# executable, one file per mode (see scale_main.cpp). Needs the window libraries.
if(TARGET tq_ui)
    add_executable(tq_bench_scale
        ${CMAKE_CURRENT_LIST_DIR}/scale_main.cpp ${CMAKE_CURRENT_LIST_DIR}/scale_common.cpp
        ${CMAKE_CURRENT_LIST_DIR}/scale_start.cpp ${CMAKE_CURRENT_LIST_DIR}/scale_memory.cpp
        ${CMAKE_CURRENT_LIST_DIR}/scale_check.cpp ${CMAKE_CURRENT_LIST_DIR}/scale_append.cpp
        ${CMAKE_CURRENT_LIST_DIR}/scale_pass.cpp ${CMAKE_CURRENT_LIST_DIR}/scale_responsive.cpp)
    target_link_libraries(tq_bench_scale PRIVATE tq_ui tq_app tq_pass tq_testserver CURL::libcurl)
    # What `tq_bench_scale start` times: the program, and a bare window that links Qt Widgets only.
    add_executable(tq_bench_start_program ${CMAKE_CURRENT_LIST_DIR}/start_child.cpp)
    target_link_libraries(tq_bench_start_program PRIVATE tq_ui tq_app)
    add_executable(tq_bench_start_bare ${CMAKE_CURRENT_LIST_DIR}/start_child.cpp)
    target_compile_definitions(tq_bench_start_bare PRIVATE TQ_START_BARE)
    target_link_libraries(tq_bench_start_bare PRIVATE Qt6::Widgets)
    add_dependencies(tq_bench_scale tq_bench_start_program tq_bench_start_bare)
endif()
