# The driver package shipped beside the program, one copy per Windows generation:
# Tool/usb-driver/win10-x64 and Tool/usb-driver/win11-x64, each with Ruvel.inf and the driver
# image Ruvel.sys. The INF is the driver's own (driver/Ruvel.inf): the one that is shipped is the
# one the driver is built with. The files are made again only when the INF or the driver changes.

set(vistorra_driver_package ${CMAKE_BINARY_DIR}/bin/Tool/usb-driver)
set(vistorra_driver_package_files)
foreach(generation win10-x64 win11-x64)
  set(folder ${vistorra_driver_package}/${generation})
  add_custom_command(OUTPUT ${folder}/Ruvel.inf ${folder}/Ruvel.sys
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/driver/Ruvel.inf ${folder}/Ruvel.inf
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Ruvel> ${folder}/Ruvel.sys
    DEPENDS ${CMAKE_SOURCE_DIR}/driver/Ruvel.inf Ruvel
    COMMENT "Driver package in Tool/usb-driver/${generation}"
    VERBATIM)
  list(APPEND vistorra_driver_package_files ${folder}/Ruvel.inf ${folder}/Ruvel.sys)
endforeach()
add_custom_target(vistorra_usb_driver_package ALL DEPENDS ${vistorra_driver_package_files})
add_dependencies(vistorra_platform vistorra_usb_driver_package)
