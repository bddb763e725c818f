salubritate_test(core_ui_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/common_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lists_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terori_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/balloon_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contor_test.cpp
  LIBS core_ui Qt6::Widgets Qt6::Test)
