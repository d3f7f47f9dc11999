# The seam of the program's own dialogs (log mode, fields from the environment, showers).
tw_test(test_platform_forms SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormSeamTest.cpp LIBS platform)
