/* USB hubs as devices: a hub's device path answers the descriptor request
   (IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION) for the device on each of its ports. Not
   platform calls.

   compat serves every hub that the device tree lists (a present node with an interface of class
   GUID_DEVINTERFACE_USB_HUB) by asking the device host: the device on the port is the node below
   the hub whose address is the port, and the host answers for the camera whose device interface
   sits on that node or below it ("usb.descriptor" verb, see compat/devhost.h). A process that
   simulates a hub itself registers a device namespace for the hub's exact path, which wins. */
#pragma once
#include <minwindef.h>

#ifdef __cplusplus
#include <compat/device_files.h>

#include <cstdint>
#include <optional>
#include <string>

namespace compat {

/* An open hub. ioctl checks the request, asks descriptor() and copies its answer after the
   12-byte request header, cut to the setup packet's wLength and to the output buffer; the
   returned count includes the header. No answer fails with ERROR_GEN_FAILURE, as a request the
   device stalls (or a port without a device) does. */
class usb_hub_file : public device_file {
 public:
  bool ioctl(DWORD code, const void *in, DWORD in_size, void *out, DWORD out_size, DWORD *returned) override;

 protected:
  virtual std::optional<std::string> descriptor(std::uint32_t port, std::uint8_t type, std::uint8_t index,
                                                std::uint16_t language) = 0;
};

}  // namespace compat
#endif
