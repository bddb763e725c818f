# Backup archives, backup and restore, backup mode, the exit backup and the
# backup window.
salubritate_test(safety_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/archive_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tform6_test.cpp
  LIBS safety Qt6::Test)
target_include_directories(safety_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The remote backup exchange's bytes, the reply reader, the suggestions'
# checks and the remembered login.
salubritate_test(remote_protocol_test
  ${CMAKE_CURRENT_LIST_DIR}/remote_protocol_test.cpp
  LIBS remote_client)
