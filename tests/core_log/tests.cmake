salubritate_test(core_log_tests
  ${CMAKE_CURRENT_LIST_DIR}/logfixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/activitylog_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logview_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startupdata_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/presence_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_limits_test.cpp
  LIBS core_log core_store Qt6::Widgets Qt6::Test)
target_include_directories(core_log_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
