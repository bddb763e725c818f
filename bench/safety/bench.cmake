# salubritate-bench-backup: times the backup archive writer against gzip -9
# and against itself on one core, and the restore. Never run by the tests.
add_executable(salubritate-bench-backup ${CMAKE_CURRENT_LIST_DIR}/bench_backup.cpp)
target_link_libraries(salubritate-bench-backup PRIVATE safety)

# salubritate-bench-backup-busy: a backup of the town while workstations issue
# receipts, and the receipts' times while it copies. Never run by the tests.
add_executable(salubritate-bench-backup-busy ${CMAKE_CURRENT_LIST_DIR}/bench_backup_busy.cpp)
target_link_libraries(salubritate-bench-backup-busy PRIVATE safety receipts Qt6::Core)
