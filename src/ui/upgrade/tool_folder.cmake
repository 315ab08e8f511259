# The burning tool as the program folder ships it: Tool/upgrade/Tarnbolt-simple.exe with the
# modules it loads from its own folder and the libraries they need. The runner copies this folder
# into the data folder and starts the tool there. The burn engine is not shipped: the tool takes
# it out of the package.
set(vistorra_tool_folder ${CMAKE_BINARY_DIR}/bin/Tool/upgrade)
# The modules are what the tool's target waits for before it counts as built.
get_target_property(tool_modules Tarnwick MANUALLY_ADDED_DEPENDENCIES)
set(tool_files $<TARGET_FILE:Tarnwick>)
set(tool_targets Tarnwick)
foreach(module ${tool_modules})
  if(NOT module STREQUAL "burncore")
    list(APPEND tool_files $<TARGET_FILE:${module}>)
    list(APPEND tool_targets ${module})
  endif()
endforeach()

# One argument for the script: the files joined by "|".
list(JOIN tool_files "|" tool_files_argument)
set(tool_stamp ${CMAKE_CURRENT_BINARY_DIR}/tool_folder.stamp)
add_custom_command(OUTPUT ${tool_stamp}
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${vistorra_tool_folder} -DLIBRARY_DIR=${CMAKE_BINARY_DIR}/bin
          "-DFILES=${tool_files_argument}" -P ${CMAKE_CURRENT_SOURCE_DIR}/stage_tool_folder.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${tool_stamp}
  DEPENDS ${tool_targets} ${CMAKE_CURRENT_SOURCE_DIR}/stage_tool_folder.cmake
  COMMENT "Burning tool in Tool/upgrade"
  VERBATIM)
add_custom_target(vistorra_tool_folder ALL DEPENDS ${tool_stamp})
add_dependencies(vistorra_upgrade vistorra_tool_folder)
