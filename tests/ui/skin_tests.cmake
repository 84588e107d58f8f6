# The olive skin, checked on grabs of real widgets and on the windows the program shows.
tq_add_test(tq_skin_tests GUI
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/skin_test.cpp
    LIBS tq_ui)
