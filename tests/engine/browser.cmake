# The FTP folder browser's connections and job queue without windows, against the fake FTP
# server and pure-ftpd (threads label: it runs under TSan too).
tw_test(test_ftp_browser_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/FTPBrowserThreadsTest.cpp
        LIBS engine testrig LABELS rig threads TIMEOUT 240)
