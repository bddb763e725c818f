# Our dBase files against a dBase reader and writer we did not write: Debian's
# python3-dbf. Skipped where that module is not installed.
salubritate_test(interop_test ${CMAKE_CURRENT_LIST_DIR}/pydbf_interop_test.cpp LIBS core_base Qt6::Core)
target_compile_definitions(interop_test PRIVATE
  SALUBRITATE_PYDBF_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/pydbf_check.py")
