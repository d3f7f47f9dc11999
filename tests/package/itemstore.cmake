tw_test(test_itemstore SOURCES ${CMAKE_CURRENT_LIST_DIR}/ItemStoreTest.cpp LIBS package)
