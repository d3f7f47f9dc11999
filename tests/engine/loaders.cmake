# The loader step (task 4). The parts test needs no servers; the install test runs inside the
# namespace rig (pure-ftpd on port 21, php -S on port 80) with the stand-in download service on
# 127.0.0.2:80 and 127.0.0.3:80.
tw_test(test_loader_parts SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoaderPartsTest.cpp
        LIBS enginetestsupport engine LABELS threads TIMEOUT 60)
tw_test(test_loader_install SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoaderInstallTest.cpp
        LIBS enginetestsupport engine netnsrig testrig LABELS netns rig threads TIMEOUT 300)
