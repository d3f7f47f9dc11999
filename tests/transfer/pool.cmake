# The FTP upload pool: planning tables, then upload, permission and delete passes against the
# rig's pure-ftpd and fake FTP server.
tw_test(test_transfer_pool SOURCES ${CMAKE_CURRENT_LIST_DIR}/PoolTest.cpp
        LIBS ftppool testrig LABELS rig threads TIMEOUT 300)
