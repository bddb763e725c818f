# Backup archives, backup and restore, backup mode, the exit backup and the
# backup window; backups and restores among several workstations and cut at
# named points (through the command-line tool, killed there).
salubritate_test(safety_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/archive_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tform6_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workstations_test.cpp
  LIBS safety Qt6::Test)
target_include_directories(safety_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(safety_test PRIVATE SALUBRITATE_CLI="$<TARGET_FILE:salubritate-cli>")
add_dependencies(safety_test salubritate-cli)

# The remote backup exchange's bytes, the reply reader, the suggestions'
# checks and the remembered login.
salubritate_test(remote_protocol_test
  ${CMAKE_CURRENT_LIST_DIR}/remote_protocol_test.cpp
  LIBS remote_client)
