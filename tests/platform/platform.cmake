# The platform layer: paths, the launcher's semaphore, shell open and the dialog seam.
tw_test(test_platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/PathsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SemaphoreTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ShellOpenTest.cpp ${CMAKE_CURRENT_LIST_DIR}/UrlTextTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/BoxTextTest.cpp ${CMAKE_CURRENT_LIST_DIR}/Utf8Test.cpp LIBS platform)
tw_test(test_platform_dialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/DialogSeamTest.cpp LIBS platform LABELS threads)
