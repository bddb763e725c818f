# Fuzz target of the backup archive reader (archives come from other
# computers, the remote backup service and the agricultural-register program).
#   cmake --build build-fuzz --target fuzz_archive
#   build-fuzz/fuzz/fuzz_archive -max_total_time=60 corpus-dir/
set(salubritate_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
if(TARGET safety)
  target_compile_options(safety PRIVATE ${salubritate_fuzz_flags})
  target_link_options(safety INTERFACE -fsanitize=address,undefined)
endif()
add_executable(fuzz_archive ${CMAKE_CURRENT_LIST_DIR}/fuzz_archive.cpp)
target_compile_options(fuzz_archive PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
target_link_options(fuzz_archive PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_archive PRIVATE safety)
