# The remote backup exchange on the wire, shared with salubritate-service.
add_library(remote_protocol STATIC ${CMAKE_CURRENT_LIST_DIR}/packet_framing.cpp)
target_include_directories(remote_protocol PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(remote_protocol PUBLIC Qt6::Core)

# The client side: the exchange over the network, the reply reader, the
# remembered login, the suggestions, and the command-line tool's commands.
add_library(remote_client STATIC
  ${CMAKE_CURRENT_LIST_DIR}/http_get.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/suggestions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_remote.cpp)
target_include_directories(remote_client PUBLIC ${CMAKE_CURRENT_LIST_DIR})
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(remote_client PUBLIC remote_protocol safety salubritate_core Qt6::Network PRIVATE PkgConfig::SODIUM)
if(TARGET PkgConfig::LIBSECRET)
  target_link_libraries(remote_client PRIVATE PkgConfig::LIBSECRET)
  target_compile_definitions(remote_client PRIVATE SALUBRITATE_LIBSECRET)
endif()

# The two windows.
add_library(remote_windows STATIC
  ${CMAKE_CURRENT_LIST_DIR}/remote_backup_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/suggestions_window.cpp)
target_include_directories(remote_windows PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(remote_windows PUBLIC remote_client safety salubritate_core Qt6::Widgets)
