# The FTP folder browser's new-folder name rule as a table, without a display.
tw_test(test_ftp_folder_name
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/FTPFolderNameTest.cpp ${PROJECT_SOURCE_DIR}/dialogs/FTPFolderName.cpp
        LIBS platform)
# The size grip dragged with a simulated pointer and the hyperlink, under a display of their own.
tw_test(test_size_grip_link SOURCES ${CMAKE_CURRENT_LIST_DIR}/SizeGripLinkTest.cpp LIBS wizardharness dialogs
        LABELS window TIMEOUT 60)
