# salubritate-bench-register: the register window over a town's data.
add_executable(salubritate-bench-register ${CMAKE_CURRENT_LIST_DIR}/bench_register.cpp)
target_link_libraries(salubritate-bench-register PRIVATE register Qt6::Widgets)
# salubritate-bench-import: the import of a town's agricultural-register backup.
add_executable(salubritate-bench-import ${CMAKE_CURRENT_LIST_DIR}/bench_import.cpp)
target_link_libraries(salubritate-bench-import PRIVATE register ra_backup Qt6::Core)
# salubritate-bench-acts: the enforcement acts window and printing over a town's data.
add_executable(salubritate-bench-acts ${CMAKE_CURRENT_LIST_DIR}/bench_acts.cpp)
target_link_libraries(salubritate-bench-acts PRIVATE register core_ui Qt6::Widgets)
