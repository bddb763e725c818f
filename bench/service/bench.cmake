# salubritate-bench-service: the remote backup exchange end to end on
# loopback, plain and in TLS, and the service's memory under ten uploads.
add_executable(salubritate-bench-service ${CMAKE_CURRENT_LIST_DIR}/bench_service.cpp)
target_link_libraries(salubritate-bench-service PRIVATE Qt6::Core ZLIB::ZLIB)
add_dependencies(salubritate-bench-service salubritate-service salubritate-cli)
