# The record of kept files with its file in the user's settings folder, and the one-run-per-target
# lock, a holder that crashed included.
tw_test(test_records_kept SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeptFilesRecordTest.cpp LIBS records testrig)
