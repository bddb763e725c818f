# UpGrade: the small updater the program carries and starts at every start.
add_executable(UpGrade ${CMAKE_CURRENT_LIST_DIR}/upgrade.cpp)
target_link_libraries(UpGrade PRIVATE Qt6::Core)
# A fixed place, so the program's resources can carry the built file.
set_target_properties(UpGrade PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/updater)
