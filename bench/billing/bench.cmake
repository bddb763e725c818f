# salubritate-bench-billing: the monthly debit run, the distribution of a new
# account and a subscriber's balance on a town-sized data directory.
add_executable(salubritate-bench-billing ${CMAKE_CURRENT_LIST_DIR}/bench_billing.cpp)
target_link_libraries(salubritate-bench-billing PRIVATE billing Qt6::Core)
