# salubritate-bench-register: the register window over a town's data.
add_executable(salubritate-bench-register ${CMAKE_CURRENT_LIST_DIR}/bench_register.cpp)
target_link_libraries(salubritate-bench-register PRIVATE register Qt6::Widgets)
# salubritate-bench-import: the import of a town's agricultural-register backup.
add_executable(salubritate-bench-import ${CMAKE_CURRENT_LIST_DIR}/bench_import.cpp)
target_link_libraries(salubritate-bench-import PRIVATE register ra_backup Qt6::Core)
