# Tasks 0 and 1: the package uploaded through the FTP pool to the rig's pure-ftpd, and written
# into a local folder, both over installation executables built at test time.
tw_test(test_engine_extract SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExtractTaskTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ExtractWriterTest.cpp
        LIBS engine manifestwriter testrig LABELS threads TIMEOUT 180)
tw_test(test_engine_upload SOURCES ${CMAKE_CURRENT_LIST_DIR}/UploadTaskTest.cpp
        LIBS engine manifestwriter testrig LABELS rig threads TIMEOUT 180)
tw_test(test_engine_damaged_package SOURCES ${CMAKE_CURRENT_LIST_DIR}/DamagedPackageTest.cpp
        LIBS engine manifestwriter testrig LABELS rig threads TIMEOUT 180)
