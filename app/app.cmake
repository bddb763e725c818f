# salubritate: the program.
add_executable(salubritate ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(salubritate PRIVATE core_log Qt6::Widgets)
