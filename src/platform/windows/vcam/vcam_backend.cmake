# The virtual camera backend writes frames into the block the filter reads, converting them
# with libyuv.

target_link_libraries(vistorra_platform PUBLIC vcam_shared ${VCAM_LIBYUV})
target_include_directories(vistorra_platform PRIVATE ${VCAM_LIBYUV_INCLUDE})
