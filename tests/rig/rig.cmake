# The test rig: starts pure-ftpd, vsftpd, PHP's built-in server and the scripted fake FTP server
# for the protocol tests of every folder. Link `testrig` and include "tests/rig/Rig.h".
add_library(testrig STATIC ${CMAKE_CURRENT_LIST_DIR}/Rig.cpp)
target_include_directories(testrig PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(testrig PRIVATE ${TW_WARNINGS})
target_compile_definitions(testrig PRIVATE TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(testrig PUBLIC Threads::Threads PRIVATE crypt)

tw_test(test_rig SOURCES ${CMAKE_CURRENT_LIST_DIR}/RigSelfTest.cpp LIBS testrig LABELS rig TIMEOUT 60)
# vsftpd (rig::Vsftpd), through the transfer client and a bare FTP session; skipped where
# vsftpd is not unpacked.
tw_test(test_rig_vsftpd SOURCES ${CMAKE_CURRENT_LIST_DIR}/VsftpdRigTest.cpp LIBS transfer testrig
        LABELS rig TIMEOUT 90)

# The rig's FTP servers for the benchmarks (bench/scale_bench.sh): started, described, kept
# until standard input closes.
add_executable(rig-servers ${CMAKE_CURRENT_LIST_DIR}/RigServersTool.cpp)
target_compile_options(rig-servers PRIVATE ${TW_WARNINGS})
target_link_libraries(rig-servers PRIVATE testrig)
