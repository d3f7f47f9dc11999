# The installation engine: construction over fixture installers, task threads (pause, cancel,
# answers, listener swaps), the progress adapter and the engine's services.
add_library(enginetestsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/EngineTestSupport.cpp)
target_include_directories(enginetestsupport PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(enginetestsupport PUBLIC GTest::gtest engine)

tw_test(test_engine_tasks SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineTaskTest.cpp
        LIBS enginetestsupport engine LABELS threads TIMEOUT 120)
