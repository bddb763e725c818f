# salubritate-bench-engine: times the SQL engine over the dBase tables of a
# generated town beside the same statements over an ordinary SQLite table.
# Never run by the tests; see bench/README.md.
add_executable(salubritate-bench-engine ${CMAKE_CURRENT_LIST_DIR}/bench_engine.cpp)
target_link_libraries(salubritate-bench-engine PRIVATE core_base PkgConfig::SQLITE3 Qt6::Core)

# salubritate-bench-workstations: a receipt's time while other workstations
# (processes on the same data directory) issue receipts at once.
if(TARGET receipts)
  add_executable(salubritate-bench-workstations ${CMAKE_CURRENT_LIST_DIR}/bench_workstations.cpp)
  target_link_libraries(salubritate-bench-workstations PRIVATE receipts Qt6::Core)
endif()
