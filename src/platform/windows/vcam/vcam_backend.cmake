# The virtual camera backend writes frames into the block the filter reads, converting them
# with libyuv. Included by ../CMakeLists.txt once vistorra_platform exists.
include_guard(GLOBAL)

target_link_libraries(vistorra_platform PUBLIC vcam_shared ${VCAM_LIBYUV})
target_include_directories(vistorra_platform PRIVATE ${VCAM_LIBYUV_INCLUDE})
