# The configuration tool's decisions as tables, without a display.
tw_test(test_configurator_rules
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConfiguratorRulesTest.cpp ${PROJECT_SOURCE_DIR}/dialogs/ConfiguratorRules.cpp
        LIBS engine records platform)

# The tool and its editor under a display of their own, over installed targets built directly
# (a local folder, the rig's pure-ftpd), and the start-up's hand-over after the wizard.
tw_test(test_configurator_walk
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConfiguratorWalkTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ToolHarness.cpp
        LIBS wizardharness wizard dialogs testrig LABELS window rig TIMEOUT 300)
