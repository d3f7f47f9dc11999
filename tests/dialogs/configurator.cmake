# The configuration tool's decisions as tables, without a display.
tw_test(test_configurator_rules
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConfiguratorRulesTest.cpp ${PROJECT_SOURCE_DIR}/dialogs/ConfiguratorRules.cpp
        LIBS engine records platform)
