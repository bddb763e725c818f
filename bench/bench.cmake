# salubritate-bench-engine: times the SQL engine over the dBase tables of a
# generated town beside the same statements over an ordinary SQLite table.
# Never run by the tests; see bench/README.md.
add_executable(salubritate-bench-engine ${CMAKE_CURRENT_LIST_DIR}/bench_engine.cpp)
target_link_libraries(salubritate-bench-engine PRIVATE core_base PkgConfig::SQLITE3 Qt6::Core)
