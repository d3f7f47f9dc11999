# The wizard: its page order and intro-page decisions as tables without a display, and the
# real wizard walked under a display of its own (window tests).
tw_test(test_wizard_rules
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/PageOrderTest.cpp ${PROJECT_SOURCE_DIR}/wizard/PageOrder.cpp
        LIBS platform)
