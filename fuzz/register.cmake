# Fuzz target of the document merge: RTF templates come from the office's own
# edits in any word processor, and the values from what clerks typed.
#   cmake --build build-fuzz --target fuzz_rtf
#   build-fuzz/fuzz/fuzz_rtf -max_total_time=60 corpus-dir/
add_executable(fuzz_rtf ${CMAKE_CURRENT_LIST_DIR}/fuzz_rtf.cpp ${CMAKE_SOURCE_DIR}/register/rtf_replace.cpp)
target_compile_options(fuzz_rtf PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
target_link_options(fuzz_rtf PRIVATE -fsanitize=fuzzer,address,undefined)
target_include_directories(fuzz_rtf PRIVATE ${CMAKE_SOURCE_DIR}/register)
target_link_libraries(fuzz_rtf PRIVATE core_store core_base Qt6::Gui Qt6::Core)
