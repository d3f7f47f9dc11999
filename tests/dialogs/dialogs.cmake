# Worker report events crossing to a window, and a worker's question answered on the window
# thread. Each program starts an Xvfb display of its own.
tw_test(test_task_events SOURCES ${CMAKE_CURRENT_LIST_DIR}/TaskEventsTest.cpp
        LIBS dialogs enginetestsupport engine LABELS window threads TIMEOUT 120)
