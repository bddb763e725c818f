# Settings files, counters, temporary names, carried files and the start-up
# data steps of the core layer.
salubritate_test(core_store_tests
  ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/counters_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tables_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workstations_test.cpp
  LIBS core_store)
target_include_directories(core_store_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
