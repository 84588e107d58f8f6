# The loopback HTTP/HTTPS server (127.0.0.1 only), for the tests and the benchmarks alike.
add_library(tq_testserver STATIC ${CMAKE_CURRENT_LIST_DIR}/httpserver.cpp)
target_include_directories(tq_testserver PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tq_testserver PUBLIC OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
