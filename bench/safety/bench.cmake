# salubritate-bench-backup: times the backup archive writer against gzip -9
# and against itself on one core, and the restore. Never run by the tests.
add_executable(salubritate-bench-backup ${CMAKE_CURRENT_LIST_DIR}/bench_backup.cpp)
target_link_libraries(salubritate-bench-backup PRIVATE safety)
