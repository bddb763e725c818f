salubritate_test(dbf_test ${CMAKE_CURRENT_LIST_DIR}/dbf_test.cpp LIBS core_base)
salubritate_test(sqlengine_test ${CMAKE_CURRENT_LIST_DIR}/sqlengine_test.cpp LIBS core_base)
salubritate_test(crash_test ${CMAKE_CURRENT_LIST_DIR}/crash_test.cpp LIBS core_base)
salubritate_test(cp1250_test ${CMAKE_CURRENT_LIST_DIR}/cp1250_test.cpp LIBS core_base)
