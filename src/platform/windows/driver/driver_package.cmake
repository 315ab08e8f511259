# The driver package shipped beside the program, one copy per Windows generation:
# Tool/usb-driver/win10-x64 and Tool/usb-driver/win11-x64, each with Ruvel.inf and the driver
# image Ruvel.sys. The INF is the driver's own (driver/Ruvel.inf): the one that is shipped is the
# one the driver is built with.

set(vistorra_driver_package ${CMAKE_BINARY_DIR}/bin/Tool/usb-driver)
set(vistorra_driver_package_commands)
foreach(generation win10-x64 win11-x64)
  list(APPEND vistorra_driver_package_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vistorra_driver_package}/${generation}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/driver/Ruvel.inf
            ${vistorra_driver_package}/${generation}/Ruvel.inf
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Ruvel> ${vistorra_driver_package}/${generation}/Ruvel.sys)
endforeach()
add_custom_target(vistorra_usb_driver_package ALL ${vistorra_driver_package_commands}
  DEPENDS ${CMAKE_SOURCE_DIR}/driver/Ruvel.inf
  COMMENT "Driver package in Tool/usb-driver")
add_dependencies(vistorra_platform vistorra_usb_driver_package)
