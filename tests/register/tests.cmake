salubritate_test(register_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/subscribers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tevidenta_test.cpp
  LIBS register Qt6::Widgets Qt6::Test)
target_include_directories(register_test PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../receipts)
# Not a test: a driver for the subcommands and the screenshots of the window.
add_executable(register_tool ${CMAKE_CURRENT_LIST_DIR}/register_tool.cpp)
target_link_libraries(register_tool PRIVATE register Qt6::Widgets)
# The import of an agricultural-register backup (runs salubritate-cli for the kills).
salubritate_test(register_import_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/agricultural_import_test.cpp
  LIBS register ra_backup Qt6::Widgets Qt6::Test)
target_include_directories(register_import_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../receipts)
add_dependencies(register_import_test salubritate-cli)
target_compile_definitions(register_import_test PRIVATE SALUBRITATE_CLI="$<TARGET_FILE:salubritate-cli>")
salubritate_test(acts_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/acts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtf_replace_test.cpp
  LIBS register Qt6::Widgets Qt6::Test)
target_include_directories(acts_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../receipts)
# Not a test: shows the acts window or dialog for screenshots.
add_executable(acts_tool ${CMAKE_CURRENT_LIST_DIR}/acts_tool.cpp)
target_link_libraries(acts_tool PRIVATE register core_ui Qt6::Widgets)
