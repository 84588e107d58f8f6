# Opening the details of a long run, beside the table of item objects it replaced.
if(TARGET tq_ui)
    add_executable(tq_bench_details ${CMAKE_CURRENT_LIST_DIR}/details_bench.cpp)
    target_link_libraries(tq_bench_details PRIVATE tq_ui tq_app)
endif()
