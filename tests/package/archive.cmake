tw_test(test_package_archive SOURCES ${CMAKE_CURRENT_LIST_DIR}/ArchiveTest.cpp LIBS package TIMEOUT 120)
tw_test(test_package_localized SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalizedFilesTest.cpp LIBS package TIMEOUT 60)
