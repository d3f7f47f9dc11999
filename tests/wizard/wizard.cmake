# The wizard: its page order and intro-page decisions as tables without a display, and the
# real wizard walked under a display of its own (window tests).
tw_test(test_wizard_rules
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/PageOrderTest.cpp ${CMAKE_CURRENT_LIST_DIR}/IntroRulesTest.cpp
                ${PROJECT_SOURCE_DIR}/wizard/PageOrder.cpp ${PROJECT_SOURCE_DIR}/wizard/IntroRules.cpp
        LIBS platform)

# The window-test harness, shared by every window test of the wizard and its dialogs.
add_library(wizardharness STATIC ${CMAKE_CURRENT_LIST_DIR}/WizardHarness.cpp ${CMAKE_CURRENT_LIST_DIR}/StepScript.cpp)
target_include_directories(wizardharness PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(wizardharness PRIVATE TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TW_BINARY_DIR="${PROJECT_BINARY_DIR}")
target_link_libraries(wizardharness PUBLIC GTest::gtest app wizard engine)
add_dependencies(wizardharness make-manifest)

tw_test(test_wizard_walk SOURCES ${CMAKE_CURRENT_LIST_DIR}/WizardWalkTest.cpp LIBS wizardharness wizard testrig
        LABELS window TIMEOUT 120)

# The local folder page's rules and the package folder name, as tables and on a real file system.
tw_test(test_wizard_local_rules
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalFolderRulesTest.cpp ${PROJECT_SOURCE_DIR}/wizard/InstallLocRules.cpp
                ${PROJECT_SOURCE_DIR}/dialogs/PackageFolderName.cpp ${PROJECT_SOURCE_DIR}/wizard/FTPAccountRules.cpp
        LIBS engine records platform)

tw_test(test_wizard_local_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalPagesWalkTest.cpp LIBS wizardharness wizard
        LABELS window TIMEOUT 180)

# The review page's summary as a table, without a display.
tw_test(test_wizard_review_rules
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReviewSummaryTest.cpp ${PROJECT_SOURCE_DIR}/wizard/ReviewSummary.cpp
        LIBS platform)

# How the pages break texts that hold paths into their width, as tables without a display.
tw_test(test_wizard_shown_text
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShownTextTest.cpp ${PROJECT_SOURCE_DIR}/wizard/ShownText.cpp
        LIBS platform)

# The error dialog's offer, text and retry answer as tables, without a display.
tw_test(test_wizard_error_rules
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ErrorDlgRulesTest.cpp ${PROJECT_SOURCE_DIR}/dialogs/ErrorDlgRules.cpp
        LIBS platform)

# The review page and the error dialog in the real wizard.
tw_test(test_wizard_review_error SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReviewErrorWalkTest.cpp
        LIBS wizardharness wizard testrig LABELS window TIMEOUT 180)

# The contact details' trimming as a table, without a display.
tw_test(test_wizard_contact_rules
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ContactDetailsTest.cpp ${PROJECT_SOURCE_DIR}/dialogs/ContactDetails.cpp
        LIBS records platform)

# The error report from the error dialog in the real wizard, against stand-in report
# endpoints served by PHP's built-in server, and the contact details dialog itself.
tw_test(test_wizard_error_report SOURCES ${CMAKE_CURRENT_LIST_DIR}/ErrorReportWalkTest.cpp
        LIBS wizardharness wizard testrig LABELS window rig TIMEOUT 240)

# The progress page's figures, step chain and connection back-off as tables, without a display.
tw_test(test_wizard_progress_rules
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgressDisplayTest.cpp ${PROJECT_SOURCE_DIR}/wizard/ProgressDisplay.cpp
                ${PROJECT_SOURCE_DIR}/wizard/ProgressPageRules.cpp
        LIBS engine platform)

# The progress page in the real wizard: local installs to the done page, Cancel and Back during
# the extraction, a damaged archive, a failing loader step.
tw_test(test_wizard_progress SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgressWalkTest.cpp
        LIBS wizardharness wizard testrig LABELS window TIMEOUT 300)

# The login dialog in both modes under the display, and through the form seam's log mode.
tw_test(test_wizard_login SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoginDialogTest.cpp LIBS wizardharness wizard
        LABELS window TIMEOUT 180)

# The done page's arrival texts, Finish plan, script address and readme file, without a display.
tw_test(test_wizard_done_rules
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/DonePageRulesTest.cpp ${PROJECT_SOURCE_DIR}/wizard/DonePageRules.cpp
        LIBS engine platform)

# The done page in the real wizard: a local install with the readme and the configuration tool,
# a failed install, and a remote install onto an FTP server that cannot set permissions.
tw_test(test_wizard_done SOURCES ${CMAKE_CURRENT_LIST_DIR}/DonePageWalkTest.cpp
        LIBS wizardharness wizard testrig LABELS window rig TIMEOUT 240)

# The web-server page's address rule and forward decisions as tables, without a display.
tw_test(test_wizard_http_rules
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/HTTPPageRulesTest.cpp ${PROJECT_SOURCE_DIR}/wizard/HTTPPageRules.cpp
        LIBS records platform)

# The web-server page in the real wizard against PHP's built-in server.
tw_test(test_wizard_http SOURCES ${CMAKE_CURRENT_LIST_DIR}/HTTPPageWalkTest.cpp
        LIBS wizardharness wizard testrig LABELS window TIMEOUT 300)

# The FTP account page's field, folder, diagnosis and changed-details rules and its check timer
# on a fake clock, as tables without a display.
tw_test(test_wizard_ftp_rules
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/FTPAccountRulesTest.cpp ${PROJECT_SOURCE_DIR}/wizard/FTPAccountRules.cpp
                ${PROJECT_SOURCE_DIR}/panels/FTPAccountFields.cpp
        LIBS engine records platform)

# The FTP account page's layout in a frame of its own: its controls, Browse and Change.
tw_test(test_wizard_ftp_panel SOURCES ${CMAKE_CURRENT_LIST_DIR}/FTPAccountPanelTest.cpp LIBS wizardharness wizard
        LABELS window TIMEOUT 120)

# The FTP account page in the real wizard: fields, refusals in order, what the engine keeps, and
# the account check against a real server.
tw_test(test_wizard_ftp_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/FTPAccountPageWalkTest.cpp LIBS wizardharness wizard testrig
        LABELS window rig TIMEOUT 120)

# The remote install from the first page to Finish on the namespace's web host, the web address
# found by the account check; and a web server that never answers, given up at the check timer.
tw_test(test_wizard_remote_walk SOURCES ${CMAKE_CURRENT_LIST_DIR}/RemoteWalkTest.cpp
        LIBS wizardharness wizard testrig netnsrig LABELS window rig netns TIMEOUT 300)

# A second run over the same home: the recorded install listed, configured and continued.
tw_test(test_wizard_second_run SOURCES ${CMAKE_CURRENT_LIST_DIR}/SecondRunWalkTest.cpp
        LIBS wizardharness wizard testrig LABELS window rig TIMEOUT 300)

# The wizard under a window manager: its frame and close box, boxes that fit the screen, a
# continued install that stays where it was, questions asked before anything is forgotten.
tw_test(test_wizard_desktop SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopWalkTest.cpp LIBS wizardharness wizard testrig
        LABELS window rig TIMEOUT 300)

# No helper script left behind: a local change of folder (Finish and Cancel), a remote upload
# whose server goes away, and the run that continues it, on pure-ftpd and vsftpd.
tw_test(test_wizard_helper_cleanup SOURCES ${CMAKE_CURRENT_LIST_DIR}/HelperCleanupWalkTest.cpp
        LIBS wizardharness wizard testrig LABELS window rig TIMEOUT 300)

# The bounds of the wizard's waits and its way out: slow web servers (tests/rig/slow_peer.py)
# on the web-server page, Escape as Cancel on every page.
tw_test(test_wizard_bounds SOURCES ${CMAKE_CURRENT_LIST_DIR}/BoundsWalkTest.cpp
        LIBS wizardharness wizard testrig LABELS window rig TIMEOUT 300)

# Paths shown whole on every page that shows one, and the review's values in one column.
tw_test(test_wizard_shown_paths SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShownPathsWalkTest.cpp
        LIBS wizardharness wizard testrig LABELS window TIMEOUT 180)

# The keeper of a page's first focus, with the focus events made by hand.
tw_test(test_wizard_settled_focus SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettledFocusTest.cpp LIBS wizardharness wizard
        LABELS window TIMEOUT 60)
