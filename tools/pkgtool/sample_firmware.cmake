# A firmware package for each camera of the sample scenario that the camera application offers
# (the Velk cameras), made by "pkgtool firmware" with the engine of this build, in
# <build>/firmware/<camera name>.pkg. scripts/run starts the application in that folder, where the
# upgrade page's file dialog opens.
file(READ ${DEVHOST_SCENARIO_DIR}/sample.json sample_scenario)
string(JSON camera_count LENGTH "${sample_scenario}" cameras)
math(EXPR last_camera "${camera_count} - 1")
set(sample_firmware_dir ${CMAKE_BINARY_DIR}/firmware)
set(sample_firmware_packages)
foreach(index RANGE ${last_camera})
  string(JSON vid GET "${sample_scenario}" cameras ${index} vid)
  string(JSON name GET "${sample_scenario}" cameras ${index} name)
  string(TOUPPER "${vid}" vid)
  if(NOT vid STREQUAL "7A51")
    continue()
  endif()
  string(REPLACE " " "_" file_name "${name}")
  set(package ${sample_firmware_dir}/${file_name}.pkg)
  add_custom_command(OUTPUT ${package}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${sample_firmware_dir}
    COMMAND $<TARGET_FILE:pkgtool> firmware -o ${package} --engine $<TARGET_FILE:burncore>
    DEPENDS pkgtool burncore ${DEVHOST_SCENARIO_DIR}/sample.json
    COMMENT "Firmware package for ${name}"
    VERBATIM)
  list(APPEND sample_firmware_packages ${package})
endforeach()
add_custom_target(sample_firmware_packages ALL DEPENDS ${sample_firmware_packages})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DEVHOST_SCENARIO_DIR}/sample.json)
