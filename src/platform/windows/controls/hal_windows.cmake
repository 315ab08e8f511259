# The Windows implementations of the camera control layer (UVC controls, extension-unit
# transport and client factory, USB identity) build on the layer's platform-neutral library.
target_link_libraries(vistorra_platform PUBLIC vistorra_hal)
