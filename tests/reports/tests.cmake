# The workbook engine, the filler, the carried templates, the persons list
# and the period dialog; filled workbooks are recomputed by LibreOffice when
# it is installed (soffice).
salubritate_test(reports_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/formula_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workbook_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filler_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/templates_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/persons_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/perselect_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receiptprint_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reports_support.cpp
  LIBS reports report_templates Qt6::Widgets Qt6::Test)
target_include_directories(reports_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The cash register book and the money reports.
salubritate_test(money_reports_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/money_reports_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cash_register_window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reports_support.cpp
  LIBS reports report_templates Qt6::Widgets Qt6::Test)
target_include_directories(money_reports_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
