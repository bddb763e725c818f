# salubritate-cli: the start-up data steps and SQL over a data directory, for
# administrators and scripts.
add_executable(salubritate-cli
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clitext.cpp)
target_include_directories(salubritate-cli PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(salubritate-cli PRIVATE core_log reports report_templates safety app_ops billing receipts register remote_client PkgConfig::SQLITE3 Qt6::Core)
