# Tasks 8, 9 and 10: the configuration files read and saved over FTP (the rig's pure-ftpd) and in
# a local folder, and the post-install script requested from PHP's built-in server.
tw_test(test_config_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConfigFilesTest.cpp
        LIBS engine testrig LABELS rig threads TIMEOUT 120)
tw_test(test_post_install SOURCES ${CMAKE_CURRENT_LIST_DIR}/PostInstallTest.cpp
        LIBS engine testrig LABELS rig threads TIMEOUT 120)
