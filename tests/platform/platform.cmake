tw_test(test_platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/PathsTest.cpp LIBS platform)
