# The installation engine: construction over fixture installers, task threads (pause, cancel,
# answers, listener swaps), the progress adapter and the engine's services.
add_library(enginetestsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/EngineTestSupport.cpp)
target_include_directories(enginetestsupport PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(enginetestsupport PUBLIC GTest::gtest engine)

tw_test(test_engine_tasks SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineTaskTest.cpp
        LIBS enginetestsupport engine LABELS threads TIMEOUT 120)

tw_test(test_engine_construction SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineConstructionTest.cpp
        LIBS enginetestsupport engine manifestwriter testrig TIMEOUT 120)
tw_test(test_engine_services SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineServicesTest.cpp
        LIBS enginetestsupport engine TIMEOUT 60)
tw_test(test_engine_errorreport SOURCES ${CMAKE_CURRENT_LIST_DIR}/ErrorReportTest.cpp
        LIBS enginetestsupport engine testrig LABELS rig TIMEOUT 120)
tw_test(test_run_shutdown SOURCES ${CMAKE_CURRENT_LIST_DIR}/RunShutdownTest.cpp
        LIBS enginetestsupport engine testrig LABELS rig threads TIMEOUT 120)
