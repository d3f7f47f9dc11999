# The start-up: command-line rules and dialog styles without windows, and the real program
# run under a display through the dialog seam's log.
tw_test(test_app_startup
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupTest.cpp ${PROJECT_SOURCE_DIR}/app/StartupArguments.cpp
                ${PROJECT_SOURCE_DIR}/app/GuiPresenter.cpp
                ${PROJECT_SOURCE_DIR}/dialogs/OwnerWindow.cpp
        LIBS engine platform wxgui ZLIB::ZLIB)
tw_test(test_app_driver SOURCES ${CMAKE_CURRENT_LIST_DIR}/DriverTest.cpp LIBS platform ZLIB::ZLIB LABELS window TIMEOUT 300)
if(TARGET test_app_driver)
  add_dependencies(test_app_driver driver make-manifest)
endif()
tw_test(test_app_seam_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/SeamWindowTest.cpp LIBS platform wxgui LABELS window)
tw_test(test_app_crashbox SOURCES ${CMAKE_CURRENT_LIST_DIR}/CrashBoxTest.cpp LIBS app)

# From outside: the driver on the sample package, walked with the keyboard alone under an Xvfb
# display of its own, installs the application into a folder that php -S serves.
add_test(NAME SampleWalk.KeyboardLocalInstallAnswersFromTheWebServer
         COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/walk-sample.sh ${PROJECT_BINARY_DIR})
set_tests_properties(SampleWalk.KeyboardLocalInstallAnswersFromTheWebServer PROPERTIES LABELS window TIMEOUT 240)
