# Whole-program scale figures: start to window, resident memory around a large pass, the cost of
# one check, the results box at a million lines and the window thread while chains write. One
# executable, one file per mode (see scale_main.cpp). Needs the window libraries.
if(TARGET tq_ui)
    add_executable(tq_bench_scale
        ${CMAKE_CURRENT_LIST_DIR}/scale_main.cpp ${CMAKE_CURRENT_LIST_DIR}/scale_common.cpp
        ${CMAKE_CURRENT_LIST_DIR}/scale_start.cpp ${CMAKE_CURRENT_LIST_DIR}/scale_memory.cpp
        ${CMAKE_CURRENT_LIST_DIR}/scale_check.cpp ${CMAKE_CURRENT_LIST_DIR}/scale_append.cpp
        ${CMAKE_CURRENT_LIST_DIR}/scale_pass.cpp ${CMAKE_CURRENT_LIST_DIR}/scale_responsive.cpp)
    target_link_libraries(tq_bench_scale PRIVATE tq_ui tq_app tq_check tq_testserver CURL::libcurl)
endif()
