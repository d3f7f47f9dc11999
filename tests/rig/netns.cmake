# The namespace rig: a site of our own (pure-ftpd on 127.0.0.1:21, php -S on 127.0.0.1:80
# serving the FTP home, host names in the namespace's hosts file). Test programs that use it
# end with TWK_NETNS_TEST_MAIN() and carry the label "netns".
add_library(netnsrig STATIC ${CMAKE_CURRENT_LIST_DIR}/Netns.cpp)
target_include_directories(netnsrig PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(netnsrig PRIVATE ${TW_WARNINGS})
target_link_libraries(netnsrig PUBLIC GTest::gtest Threads::Threads testrig)

tw_test(netns_rig_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/NetnsRigTest.cpp
        LIBS netnsrig PkgConfig::CURL LABELS netns rig TIMEOUT 60)
