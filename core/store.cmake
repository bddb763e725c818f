add_library(core_store STATIC tables.cpp environment.cpp settings.cpp datastore.cpp)
target_link_libraries(core_store PUBLIC core_base salubritate_resources Qt6::Core)
target_sources(core_store PRIVATE storelocks.cpp)  # whole-store locks for backups and restores
