tw_test(test_transfer_unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransferClientUnitTest.cpp LIBS transfer)
tw_test(test_ftplisting SOURCES ${CMAKE_CURRENT_LIST_DIR}/FTPListingTest.cpp LIBS transfer)
tw_test(test_transfer_fake SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransferClientFakeTest.cpp
        LIBS transfer testrig LABELS rig TIMEOUT 120)
tw_test(test_transfer_ftpd SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransferClientFtpdTest.cpp
        LIBS transfer testrig LABELS rig TIMEOUT 120)
tw_test(test_transfer_http SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransferClientHttpTest.cpp
        LIBS transfer testrig LABELS rig TIMEOUT 120)
tw_test(test_transfer_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransferClientThreadsTest.cpp
        LIBS transfer testrig LABELS threads TIMEOUT 120)
tw_test(test_transfer_stop SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransferClientStopTest.cpp
        LIBS transfer testrig LABELS rig threads TIMEOUT 180)
tw_test(test_transfer_hostile SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransferClientHostileTest.cpp
        LIBS transfer testrig LABELS rig TIMEOUT 240)
# Several renames in one request, on both rig FTP servers.
tw_test(test_rename_pairs SOURCES ${CMAKE_CURRENT_LIST_DIR}/RenamePairsTest.cpp
        LIBS transfer testrig LABELS rig TIMEOUT 120)
