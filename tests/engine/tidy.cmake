# Tasks 5 (tidy) and 3 (rollback): against the scripted fake FTP server (its command log), the
# rig's pure-ftpd and local folders, and inside the namespace site (pure-ftpd and PHP together)
# for the orders that involve the setup script.
tw_test(test_tidy_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/TidyCommandsTest.cpp
        LIBS engine testrig LABELS rig threads TIMEOUT 120)
tw_test(test_rollback SOURCES ${CMAKE_CURRENT_LIST_DIR}/RollbackTest.cpp
        LIBS engine manifestwriter testrig LABELS rig threads TIMEOUT 180)
tw_test(test_tidy_rollback_site SOURCES ${CMAKE_CURRENT_LIST_DIR}/TidyAndRollbackSiteTest.cpp
        LIBS engine manifestwriter netnsrig testrig LABELS netns rig threads TIMEOUT 240)

# Work folders: follow their folder, recorded in the stored settings until removed, removed by
# a later run of the product (also after a run killed by the tool below) on pure-ftpd and vsftpd.
add_executable(work-folder-check ${CMAKE_CURRENT_LIST_DIR}/WorkFolderCheckTool.cpp)
target_compile_options(work-folder-check PRIVATE ${TW_WARNINGS})
target_include_directories(work-folder-check PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(work-folder-check PRIVATE engine)
tw_test(test_work_folders SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkFolderTest.cpp
        LIBS engine testrig LABELS rig threads TIMEOUT 240)
add_dependencies(test_work_folders work-folder-check)
# The plan of every undo, as a table: no target, no server.
tw_test(test_undo_plan SOURCES ${CMAKE_CURRENT_LIST_DIR}/UndoPlanTest.cpp LIBS engine)
# What is left in work folders once a tidy is over, on a local folder and on pure-ftpd.
tw_test(test_work_folder_survey SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkFolderSurveyTest.cpp
        LIBS engine testrig LABELS rig TIMEOUT 120)
