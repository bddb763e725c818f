# The files carried inside the program: written to disk at start-up when missing.
# Each is found by a kind and an item (resource alias "<kind>/<item>" in lower case).
add_library(salubritate_resources STATIC ${CMAKE_CURRENT_SOURCE_DIR}/carried.cpp)
target_include_directories(salubritate_resources PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(salubritate_resources PUBLIC Qt6::Core)

set(salubritate_carried
  ico1.ico                  ico/poza
  templates/Instiintare.rtf instiintare/model
  templates/SomTit.rtf      somtit/model)
set(carried_files)
list(LENGTH salubritate_carried carried_count)
math(EXPR carried_last "${carried_count} - 1")
foreach(i RANGE 0 ${carried_last} 2)
  math(EXPR j "${i} + 1")
  list(GET salubritate_carried ${i} file)
  list(GET salubritate_carried ${j} alias)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} PROPERTIES QT_RESOURCE_ALIAS ${alias})
  list(APPEND carried_files ${CMAKE_CURRENT_SOURCE_DIR}/${file})
endforeach()
qt_add_resources(salubritate_resources carried
  PREFIX /carried
  BASE ${CMAKE_CURRENT_SOURCE_DIR}
  FILES ${carried_files})

include(${CMAKE_CURRENT_SOURCE_DIR}/app/app.cmake OPTIONAL)
