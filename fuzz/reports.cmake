# Fuzz target of the workbook reader (templates come from the office's own
# edits in Excel or LibreOffice, and from anywhere a user copies them from).
#   cmake --build build-fuzz --target fuzz_workbook
#   build-fuzz/fuzz/fuzz_workbook -max_total_time=60 corpus-dir/
set(salubritate_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
if(TARGET reports_workbook)
  target_compile_options(reports_workbook PRIVATE ${salubritate_fuzz_flags})
  target_link_options(reports_workbook INTERFACE -fsanitize=address,undefined)
endif()
add_executable(fuzz_workbook ${CMAKE_CURRENT_LIST_DIR}/fuzz_workbook.cpp)
target_compile_options(fuzz_workbook PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
target_link_options(fuzz_workbook PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_workbook PRIVATE reports_workbook PkgConfig::LIBZIP Qt6::Core)
