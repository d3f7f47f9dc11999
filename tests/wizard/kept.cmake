# The windows' decisions about files that were there before an install, as tables: the local
# overwrite question, the rollback's box for files that could not go back, the done page after a
# failed install, and the target named when another run holds it.
tw_test(test_wizard_kept_rules
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeptFilesRulesTest.cpp ${PROJECT_SOURCE_DIR}/wizard/InstallLocRules.cpp
                ${PROJECT_SOURCE_DIR}/wizard/FTPAccountRules.cpp ${PROJECT_SOURCE_DIR}/dialogs/PackageFolderName.cpp
                ${PROJECT_SOURCE_DIR}/wizard/ProgressPageRules.cpp ${PROJECT_SOURCE_DIR}/wizard/DonePageRules.cpp
                ${PROJECT_SOURCE_DIR}/wizard/ReviewSummary.cpp
        LIBS engine records platform)
tw_test(test_wizard_kept_walk SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeptFilesWalkTest.cpp
        LIBS wizardharness wizard testrig LABELS window TIMEOUT 240)
# A run that moves on from an overwritten folder to another, Back held at a moment of the first
# folder's run.
tw_test(test_wizard_move_on_walk SOURCES ${CMAKE_CURRENT_LIST_DIR}/MoveOnWalkTest.cpp
        LIBS wizardharness wizard testrig LABELS window TIMEOUT 400)
