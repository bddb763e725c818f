# salubritate-bench-reports: times the persons list of a town-sized register
# and the fill of a receipt. Never run by the tests.
add_executable(salubritate-bench-reports ${CMAKE_CURRENT_LIST_DIR}/bench_reports.cpp)
target_link_libraries(salubritate-bench-reports PRIVATE reports report_templates Qt6::Widgets)
