# The program: start-up sequence, main window, login and administration.
#
#   app_ops      plain operations (passwords, administration settings, the
#                hand-over and the updater, the file type, admin-password of
#                the command-line tool); no windows
#   app_carried  the updater UpGrade, carried inside the program
#   app_ui       the windows and the start-up sequence
#   salubritate  the program
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

add_library(app_ops STATIC
  ${CMAKE_CURRENT_LIST_DIR}/password.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adminops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handover.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filetype.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_app.cpp)
target_include_directories(app_ops PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_ops PUBLIC core_log Qt6::Core PRIVATE PkgConfig::SODIUM)

# The updater is built by tools/updater at a fixed place; its file becomes the
# carried file ("UpDate", "UpDate").
set(app_updater_file ${CMAKE_BINARY_DIR}/tools/updater/UpGrade)
set_source_files_properties(${app_updater_file} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS update/update)
add_library(app_carried STATIC ${CMAKE_CURRENT_LIST_DIR}/carried_updater.cpp)
target_link_libraries(app_carried PUBLIC Qt6::Core)
qt_add_resources(app_carried app_updater
  PREFIX /carried
  BASE ${CMAKE_BINARY_DIR}/tools/updater
  FILES ${app_updater_file})
add_dependencies(app_carried UpGrade)

add_library(app_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/uihelpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/openers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/romanian.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/singleinstance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tform3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tform4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tform5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/teditpassf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
target_link_libraries(app_ui PUBLIC app_ops app_pictures core_log Qt6::Widgets Qt6::Network Qt6::Svg)
# The other folders' windows, plugged in by plugins.cpp.
target_link_libraries(app_ui PUBLIC billing receipts register reports report_templates safety remote_windows)

add_executable(salubritate ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(salubritate PRIVATE app_ui app_carried)
