# Qt's own texts in Chinese and message boxes that fit their titles.
tq_add_test(tq_qttexts_tests GUI
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qttexts_test.cpp
    LIBS tq_ui)
