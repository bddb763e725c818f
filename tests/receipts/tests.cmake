salubritate_test(receipts_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/allocation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workstations_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manualdebits_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs_test.cpp
  LIBS receipts Qt6::Widgets Qt6::Test)
target_include_directories(receipts_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
