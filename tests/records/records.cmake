# Install targets, run log, per-product stored settings and the parameter registry.
tw_test(test_records_target SOURCES ${CMAKE_CURRENT_LIST_DIR}/TargetSettingsTest.cpp LIBS records)
tw_test(test_records_runlog SOURCES ${CMAKE_CURRENT_LIST_DIR}/RunLogTest.cpp LIBS records LABELS threads)
tw_test(test_records_paged SOURCES ${CMAKE_CURRENT_LIST_DIR}/PagedStoreTest.cpp LIBS records)
tw_test(test_records_product SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProductSettingsTest.cpp LIBS records)
tw_test(test_records_params SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParameterRegistryTest.cpp LIBS records)
tw_test(test_records_workfolders SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkFolderRecordsTest.cpp LIBS records)
