# The installation executable: trailer, section unpacking, inflater and file helpers.
tw_test(test_package_locator
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocatorTest.cpp ${CMAKE_CURRENT_LIST_DIR}/UnpackTest.cpp
                ${CMAKE_CURRENT_LIST_DIR}/FileHelpersTest.cpp
        LIBS package platform ZLIB::ZLIB)
