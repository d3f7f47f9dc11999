# The FTP folder browser from the FTP account page of the real wizard, against pure-ftpd.
tw_test(test_ftp_browser_walk SOURCES ${CMAKE_CURRENT_LIST_DIR}/FTPBrowserWalkTest.cpp
        LIBS wizardharness wizard testrig LABELS window rig TIMEOUT 240)
