# salubritate-templates: writes the carried workbook templates at build time;
# report_templates compiles them into the program as the carried files
# ":/carried/<kind>/model" (kind in lower case: rap1, bilant, ..., modelchitanta).
add_executable(salubritate-templates ${CMAKE_CURRENT_LIST_DIR}/templates.cpp)
target_link_libraries(salubritate-templates PRIVATE PkgConfig::LIBZIP)

set(report_templates_dir ${CMAKE_CURRENT_BINARY_DIR}/report_templates)
set(report_template_kinds Rap1 Bilant BordInc CenIns ChitAn RegCasa ModelChitanta)
set(report_template_files)
foreach(kind ${report_template_kinds})
  list(APPEND report_template_files ${report_templates_dir}/${kind}.xlsx)
endforeach()
add_custom_command(OUTPUT ${report_template_files}
  COMMAND salubritate-templates ${report_templates_dir}
  DEPENDS salubritate-templates
  COMMENT "Writing the carried workbook templates")
add_custom_target(report_template_files DEPENDS ${report_template_files})

add_library(report_templates STATIC ${CMAKE_CURRENT_LIST_DIR}/report_templates.cpp)
target_link_libraries(report_templates PUBLIC Qt6::Core)
add_dependencies(report_templates report_template_files)
foreach(kind ${report_template_kinds})
  string(TOLOWER ${kind} alias)
  set_source_files_properties(${report_templates_dir}/${kind}.xlsx PROPERTIES
    GENERATED TRUE QT_RESOURCE_ALIAS ${alias}/model)
endforeach()
qt_add_resources(report_templates report_templates
  PREFIX /carried
  BASE ${report_templates_dir}
  FILES ${report_template_files})
