# The pictures of the main and administration windows, as resources ":/app/...".
add_library(app_pictures STATIC ${CMAKE_CURRENT_LIST_DIR}/pictures.cpp)
target_link_libraries(app_pictures PUBLIC Qt6::Core Qt6::Svg)
qt_add_resources(app_pictures app_pictures
  PREFIX /app
  BASE ${CMAKE_CURRENT_LIST_DIR}
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/evidenta.svg
    ${CMAKE_CURRENT_LIST_DIR}/registru.svg
    ${CMAKE_CURRENT_LIST_DIR}/rapoarte.svg
    ${CMAKE_CURRENT_LIST_DIR}/utilitare.svg
    ${CMAKE_CURRENT_LIST_DIR}/admin_inchis.svg
    ${CMAKE_CURRENT_LIST_DIR}/admin_deschis.svg
    ${CMAKE_CURRENT_LIST_DIR}/iesire.svg
    ${CMAKE_CURRENT_LIST_DIR}/schimba.svg
    ${CMAKE_CURRENT_LIST_DIR}/sterge.svg)
