# Common operations (common.cpp is plain; commonlists.cpp reads the store),
# message box, balloon and progress window.
add_library(core_ui STATIC common.cpp commonlists.cpp terori.cpp balloon.cpp contor.cpp textguard.cpp namedbutton.cpp)
target_link_libraries(core_ui PUBLIC core_store Qt6::Widgets)
