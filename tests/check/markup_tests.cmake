# Where a match sits in the markup: pure, no server.
tq_add_test(tq_markup_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/markup_tests.cpp LIBS tq_check)
