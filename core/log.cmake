add_library(core_log STATIC activitylog.cpp logview.cpp startupdata.cpp presence.cpp table_limits.cpp)
target_link_libraries(core_log PUBLIC core_ui)
