# salubritate-service with salubritate-cli as separate processes on loopback.
salubritate_test(service_e2e_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/remote_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bad_clients_test.cpp
  LIBS remote_protocol Qt6::Network)
target_include_directories(service_e2e_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(service_e2e_test salubritate-service salubritate-cli)
target_compile_definitions(service_e2e_test PRIVATE SALUBRITATE_SERVICE_BIN="$<TARGET_FILE:salubritate-service>"
  SALUBRITATE_CLI_BIN="$<TARGET_FILE:salubritate-cli>")

salubritate_test(remote_windows_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/remote_windows_test.cpp
  LIBS remote_windows Qt6::Test)
target_include_directories(remote_windows_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(remote_windows_test salubritate-service salubritate-cli)
target_compile_definitions(remote_windows_test PRIVATE SALUBRITATE_SERVICE_BIN="$<TARGET_FILE:salubritate-service>"
  SALUBRITATE_CLI_BIN="$<TARGET_FILE:salubritate-cli>")
