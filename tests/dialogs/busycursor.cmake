# The busy cursor over real windows (a display of the program's own, through the wizard harness).
tw_test(test_busy_cursor SOURCES ${CMAKE_CURRENT_LIST_DIR}/BusyCursorTest.cpp LIBS wizardharness dialogs
        LABELS window TIMEOUT 60)
