# salubritate-bench-reports: times the persons list of a town-sized register
# and the fill of a receipt. Never run by the tests.
add_executable(salubritate-bench-reports ${CMAKE_CURRENT_LIST_DIR}/bench_reports.cpp)
target_link_libraries(salubritate-bench-reports PRIVATE reports report_templates Qt6::Widgets)

# salubritate-bench-money-reports: the cash register window, the cash book,
# "Borderou Incasari", the collections by year and the balance report over a
# generated town (bench/README.md). Never run by the tests.
add_executable(salubritate-bench-money-reports ${CMAKE_CURRENT_LIST_DIR}/bench_money_reports.cpp)
target_link_libraries(salubritate-bench-money-reports PRIVATE reports report_templates Qt6::Widgets)
