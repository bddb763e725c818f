# salubritate-gendata: writes a synthetic data directory shaped like a town's
# (benchmarks, demonstrations, manual testing of the windows on a big register).
add_executable(salubritate-gendata ${CMAKE_CURRENT_LIST_DIR}/gendata.cpp)
target_link_libraries(salubritate-gendata PRIVATE core_store core_base Qt6::Core)
target_include_directories(salubritate-gendata PRIVATE ${CMAKE_CURRENT_LIST_DIR})
