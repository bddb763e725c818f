salubritate_test(tools_tests
  ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp
  LIBS core_store Qt6::Core)
add_dependencies(tools_tests salubritate-cli)
target_compile_definitions(tools_tests PRIVATE SALUBRITATE_CLI="$<TARGET_FILE:salubritate-cli>")
