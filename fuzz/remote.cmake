# Fuzz targets of the remote backup exchange: the client's reply reader and
# the service's request reader (packets, login strings, request bodies, the
# check of an uploaded archive).
#   build-fuzz/fuzz/fuzz_remote_reply -max_total_time=60
#   build-fuzz/fuzz/fuzz_service_request -max_total_time=60
set(salubritate_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
foreach(lib remote_protocol remote_client service_lib)
  if(TARGET ${lib})
    target_compile_options(${lib} PRIVATE ${salubritate_fuzz_flags})
    target_link_options(${lib} INTERFACE -fsanitize=address,undefined)
  endif()
endforeach()
foreach(target fuzz_remote_reply fuzz_service_request)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
target_link_libraries(fuzz_remote_reply PRIVATE remote_client)
target_link_libraries(fuzz_service_request PRIVATE service_lib)
