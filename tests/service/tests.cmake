# salubritate-service with salubritate-cli as separate processes on loopback.
function(uses_service_and_tool target)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  add_dependencies(${target} salubritate-service salubritate-cli)
  target_compile_definitions(${target} PRIVATE SALUBRITATE_SERVICE_BIN="$<TARGET_FILE:salubritate-service>"
    SALUBRITATE_CLI_BIN="$<TARGET_FILE:salubritate-cli>")
endfunction()
salubritate_test(service_e2e_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/remote_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bad_clients_test.cpp
  LIBS remote_protocol Qt6::Network)
uses_service_and_tool(service_e2e_test)

salubritate_test(remote_windows_test
  QTAPP
  ${CMAKE_CURRENT_LIST_DIR}/remote_windows_test.cpp
  LIBS remote_windows Qt6::Test Qt6::HttpServer)
uses_service_and_tool(remote_windows_test)
