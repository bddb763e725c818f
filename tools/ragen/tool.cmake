# ra_backup: made-up backups of an agricultural-register program (".rg3") for
# the tests, the demonstration data and the benchmark of the import;
# salubritate-gendata-ra writes one from the command line.
add_library(ra_backup STATIC ${CMAKE_CURRENT_LIST_DIR}/ra_backup.cpp)
target_include_directories(ra_backup PUBLIC ${CMAKE_CURRENT_LIST_DIR} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../gendata)
target_link_libraries(ra_backup PUBLIC ra_tables safety core_store Qt6::Core)
add_executable(salubritate-gendata-ra ${CMAKE_CURRENT_LIST_DIR}/ragen.cpp)
target_link_libraries(salubritate-gendata-ra PRIVATE ra_backup)
