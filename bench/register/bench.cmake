# salubritate-bench-register: the register window over a town's data.
add_executable(salubritate-bench-register ${CMAKE_CURRENT_LIST_DIR}/bench_register.cpp)
target_link_libraries(salubritate-bench-register PRIVATE register Qt6::Widgets)
