# The history file (jilu.db): its size after a long watch, the cost of recording a pass and of
# opening a large file.
add_executable(tq_bench_history ${CMAKE_CURRENT_LIST_DIR}/history_bench.cpp)
target_link_libraries(tq_bench_history PRIVATE tq_history tq_app SQLite::SQLite3)
