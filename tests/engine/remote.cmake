# The remote setup check (task 2) and the capability probe (task 6). The rules test needs no
# servers; the others run inside the namespace rig (pure-ftpd on port 21, php -S on port 80)
# and use the scripted fake FTP server for what pure-ftpd cannot show.
tw_test(test_remote_setup_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/RemoteSetupRulesTest.cpp
        LIBS engine TIMEOUT 30)
tw_test(test_remote_setup SOURCES ${CMAKE_CURRENT_LIST_DIR}/RemoteSetupTest.cpp
        LIBS engine netnsrig testrig LABELS netns rig threads TIMEOUT 180)
tw_test(test_probe SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProbeTest.cpp
        LIBS engine netnsrig LABELS netns rig threads TIMEOUT 180)
tw_test(test_task_stop SOURCES ${CMAKE_CURRENT_LIST_DIR}/TaskStopTest.cpp
        LIBS engine netnsrig testrig LABELS netns rig threads TIMEOUT 180)
