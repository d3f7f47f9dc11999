tw_test(test_package_archive SOURCES ${CMAKE_CURRENT_LIST_DIR}/ArchiveTest.cpp LIBS package LABELS threads TIMEOUT 120)
tw_test(test_package_localized SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalizedFilesTest.cpp LIBS package TIMEOUT 60)
# The reader behind bench/archive_bench.sh (not a test).
add_executable(archive_bench ${CMAKE_CURRENT_LIST_DIR}/ArchiveBench.cpp)
target_link_libraries(archive_bench PRIVATE package)
