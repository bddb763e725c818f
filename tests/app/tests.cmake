# The program's start-up, main window, login and administration; the updater.
salubritate_test(app_ops_tests
  ${CMAKE_CURRENT_LIST_DIR}/appfixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/password_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adminops_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handover_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_app_test.cpp
  LIBS app_ops app_carried core_log Qt6::Core)
target_include_directories(app_ops_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(app_ops_tests UpGrade)
target_compile_definitions(app_ops_tests PRIVATE SALUBRITATE_UPGRADE="$<TARGET_FILE:UpGrade>")

salubritate_test(app_window_tests
  ${CMAKE_CURRENT_LIST_DIR}/appfixture.cpp
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/admin_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screenshots_test.cpp
  LIBS app_ui app_carried Qt6::Widgets Qt6::Test)
target_include_directories(app_window_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(app_window_tests salubritate)
target_compile_definitions(app_window_tests PRIVATE SALUBRITATE_PROGRAM="$<TARGET_FILE:salubritate>")
