# Billing: penalties and the balance, the debit generation, accounts and
# their windows.
salubritate_test(billing_tests
  ${CMAKE_CURRENT_LIST_DIR}/penalty_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debits_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accounts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp
  LIBS billing)
target_include_directories(billing_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
salubritate_test(billing_windows_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/windows_test.cpp
  LIBS billing Qt6::Test)
target_include_directories(billing_windows_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
