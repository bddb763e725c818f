# Fuzz targets of the core readers of outside bytes: dBase table files (the
# dBase module and the SQL engine over it), settings files and the journals
# of changes cut by a crash.
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DSALUBRITATE_FUZZ=ON
#   cmake --build build-fuzz --target fuzz_dbf fuzz_settings
#   build-fuzz/fuzz/fuzz_dbf -max_total_time=60 corpus-dir/
set(salubritate_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)

# The libraries under test carry the coverage and sanitizer instrumentation too
# (once, whichever fuzz part comes first).
get_property(salubritate_fuzz_instrumented GLOBAL PROPERTY SALUBRITATE_FUZZ_INSTRUMENTED)
if(NOT salubritate_fuzz_instrumented)
  set_property(GLOBAL PROPERTY SALUBRITATE_FUZZ_INSTRUMENTED ON)
  foreach(lib core_base core_store core_ui core_log)
    if(TARGET ${lib})
      target_compile_options(${lib} PRIVATE ${salubritate_fuzz_flags})
      target_link_options(${lib} INTERFACE -fsanitize=address,undefined)
    endif()
  endforeach()
endif()

foreach(target fuzz_dbf fuzz_settings fuzz_journal)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
target_link_libraries(fuzz_dbf PRIVATE core_base Qt6::Core)
target_link_libraries(fuzz_journal PRIVATE core_base Qt6::Core ZLIB::ZLIB)
target_link_libraries(fuzz_settings PRIVATE core_store core_base Qt6::Core)
