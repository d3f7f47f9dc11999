# Worker report events crossing to a window, and a worker's question answered on the window
# thread. Each program starts an Xvfb display of its own.
tw_test(test_task_events SOURCES ${CMAKE_CURRENT_LIST_DIR}/TaskEventsTest.cpp
        LIBS dialogs enginetestsupport engine LABELS window threads TIMEOUT 120)
# The error dialog and the small dialogs with the longest texts, under a window manager on a
# 1024x768 display: every label whole at the dialog's real size.
tw_test(test_dialog_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/DialogLayoutWalkTest.cpp LIBS wizardharness wizard
        LABELS window TIMEOUT 180)
# How the dialogs break their texts into a label's width, as tables without a display.
tw_test(test_box_wrap SOURCES ${CMAKE_CURRENT_LIST_DIR}/BoxWrapTest.cpp LIBS platform)
# The FTP folder browser answered through the form seam, without a display.
tw_test(test_ftp_browser_seam SOURCES ${CMAKE_CURRENT_LIST_DIR}/FTPBrowserSeamTest.cpp LIBS dialogs)
