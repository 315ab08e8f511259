# The COM pointer and apartment guards: one header, shared by the platform layer and the virtual
# camera (filter and console), which include it as "com_guards.h" as they include the frame
# block's headers.
add_library(win_com_guards INTERFACE)
target_include_directories(win_com_guards INTERFACE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(win_com_guards INTERFACE compat)
target_link_libraries(vistorra_platform PUBLIC win_com_guards)
