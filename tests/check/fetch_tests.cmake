# Address parsing (pure) and page fetch against the local test server.
tq_add_test(tq_address_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/address_tests.cpp LIBS tq_check)
tq_add_test(tq_fetch_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fetch_tests.cpp
    LIBS tq_check tq_testserver)
# Its own process: it changes the proxy environment, which must happen before any other thread.
tq_add_test(tq_fetch_proxy_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fetch_proxy_tests.cpp
    LIBS tq_check tq_testserver)
# Its own process: it replaces the global operator new to make allocations fail on demand.
tq_add_test(tq_fetch_memory_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fetch_memory_tests.cpp
    LIBS tq_check tq_testserver)
# Its own process: it names a proxy in the environment, so that any host name reaches the local
# test server without a lookup.
tq_add_test(tq_fetch_cookie_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fetch_cookie_tests.cpp
    LIBS tq_check tq_testserver)
