/*
 * Walks from a camera's interface path to its device node, up to the USB device node and on to the
 * parent hub, which is asked for the descriptors. Serial number and extension units are parsed
 * elsewhere through a reader callback bound to the device node. With a capture filter at hand, the
 * units are then matched and probed through its IKsControl. A failing step yields 0, false or an
 * empty result, except that matching without an IKsControl returns the units as they were.
 */
#include "platform/windows/controls/win_usb_identity.h"

#include <windows.h>
#include <winioctl.h>
#include <usbioctl.h>
#include <ksproxy.h>

#include <vector>

#include "com_guards.h"
#include "platform/usb/usb_descriptors.h"
#include "platform/usb/usb_device_tree.h"
#include "platform/usb/usb_hub_request.h"
#include "platform/usb/xu_unit_probe.h"
#include "platform/windows/controls/win_xu_transport_ks_request.h"

namespace platform {

namespace {

constexpr ULONG class_buffer_bytes = 1024;
constexpr ULONG max_instance_id = 200;

// The copy owns its text and a terminator, so it may outlive the QString it came from.
std::u16string wide_of(const QString &text) {
  return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<size_t>(text.size()));
}

// The first device path of the hub's interface list (present hubs only), "\\?\" in front.
QString hub_path_of(DEVINST usb_device_node) {
  DEVINST hub = 0;
  if (CM_Get_Parent(&hub, usb_device_node, 0) != CR_SUCCESS) return {};
  WCHAR id[max_instance_id + 1] = {};
  if (CM_Get_Device_IDW(hub, id, max_instance_id, 0) != CR_SUCCESS) return {};
  ULONG length = 0;
  // The instance id limits the list to interfaces of this one hub.
  if (CM_Get_Device_Interface_List_SizeW(&length, &GUID_DEVINTERFACE_USB_HUB, id,
                                         CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS ||
      length == 0)
    return {};
  std::vector<WCHAR> list(length + 1, 0);
  if (CM_Get_Device_Interface_ListW(&GUID_DEVINTERFACE_USB_HUB, id, list.data(), length,
                                    CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS ||
      list[0] == 0)
    return {};
  // The list is a run of null-terminated strings; reading stops at the first terminator and so
  // takes the first path only.
  QString path = QString::fromUtf16(reinterpret_cast<const char16_t *>(list.data()));
  static const QString prefix = QStringLiteral("\\\\?\\");
  if (!path.startsWith(prefix)) path.prepend(prefix);
  return path;
}

// Captures the node by value, so the reader does not depend on the caller's variables. Each call
// of it is a complete hub request.
usb_descriptor_reader reader_of(DEVINST usb_device_node) {
  return [usb_device_node](std::uint8_t type, std::uint8_t index, std::uint16_t w_index, QByteArray &out) {
    return read_usb_descriptor(usb_device_node, type, index, w_index, out);
  };
}

DEVINST usb_device_node_of_path(const QString &device_path) {
  if (device_path.isEmpty()) return 0;
  const DEVINST node = device_node_of_path(device_path);
  // Node 0 means not found and is stopped here, before the walk up the tree.
  return node ? usb_device_node_of(node) : 0;
}

}  // namespace

DEVINST device_node_of_path(const QString &device_path) {
  const QString id = instance_id_of_path(device_path);
  if (id.isEmpty()) return 0;
  // CM_Locate_DevNodeW takes a writable string, hence the local copy.
  std::u16string text = wide_of(id);
  DEVINST node = 0;
  if (CM_Locate_DevNodeW(&node, text.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return 0;
  return node;
}

QString usb_device_class_of(DEVINST node) {
  WCHAR buffer[class_buffer_bytes / sizeof(WCHAR)] = {};
  // The size goes in as bytes, not characters: 1024 bytes are 512 WCHARs.
  ULONG size = sizeof buffer;
  ULONG type = 0;
  if (CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_CLASS, &type, buffer, &size, 0) != CR_SUCCESS) return {};
  // Forces a terminator into the last element, index 511, so that the conversion below cannot read
  // past the buffer even when the value fills it.
  buffer[class_buffer_bytes / sizeof(WCHAR) - 1] = 0;
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer));
}

DEVINST usb_device_node_of(DEVINST node) {
  // A class that cannot be read is no "USB" class either.
  const auto class_of = [](std::uint32_t n) -> std::optional<QString> { return usb_device_class_of(n); };
  const auto parent_of = [](std::uint32_t n) -> std::optional<std::uint32_t> {
    DEVINST parent = 0;
    // The root of the device tree has no parent; the failed call becomes nullopt, which tells the
    // walk there is nothing above.
    if (CM_Get_Parent(&parent, n, 0) != CR_SUCCESS) return std::nullopt;
    return parent;
  };
  return find_usb_device_node(node, class_of, parent_of);
}

bool read_usb_descriptor(DEVINST usb_device_node, std::uint8_t type, std::uint8_t index, std::uint16_t w_index,
                         QByteArray &out) {
  if (!usb_device_node) return false;
  const QString hub = hub_path_of(usb_device_node);
  if (hub.isEmpty()) return false;
  std::u16string hub_path = wide_of(hub);
  // The hub is opened, asked and closed again for each descriptor, so no handle is kept between
  // calls.
  HANDLE handle = CreateFileW(hub_path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD port = 0;
  ULONG size = sizeof port;
  ULONG property_type = 0;
  // For a USB device the address property is its port number on the hub. Ports count from 1, so 0
  // is treated as unknown, and the handle has to be closed on this way out as well.
  if (CM_Get_DevNode_Registry_PropertyW(usb_device_node, CM_DRP_ADDRESS, &property_type, &port, &size, 0) !=
          CR_SUCCESS ||
      port == 0) {
    CloseHandle(handle);
    return false;
  }
  QByteArray request = make_usb_descriptor_request(port, type, index, w_index);
  DWORD returned = 0;
  // The reply overwrites the request in place, which is why both sizes are that of the whole
  // buffer.
  const BOOL sent = DeviceIoControl(handle, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request.data(),
                                    static_cast<DWORD>(request.size()), request.data(),
                                    static_cast<DWORD>(request.size()), &returned, nullptr);
  CloseHandle(handle);
  // A request that was sent can still fail here when the reply is too short to hold a descriptor.
  return sent && usb_descriptor_from_reply(request, returned, out);
}

QString usb_serial_number_of_path(const QString &device_path) {
  const DEVINST node = usb_device_node_of_path(device_path);
  if (!node) return {};
  return usb_serial_number(reader_of(node));
}

QList<xu_unit_s> usb_xu_units_of_path(const QString &device_path) {
  const DEVINST node = usb_device_node_of_path(device_path);
  if (!node) return {};
  return usb_xu_units(reader_of(node));
}

QList<xu_unit_s> list_xu_units_of_path(IBaseFilter *filter, const QString &device_path) {
  // Checked before the descriptor is read, so a null filter costs no USB traffic. It gives an
  // empty list, where build_xu_unit_list would return its units unchanged.
  if (!filter) return {};
  return build_xu_unit_list(filter, usb_xu_units_of_path(device_path));
}

QList<xu_unit_s> list_xu_units_of_filter(IBaseFilter *) { return {}; }

QList<xu_unit_s> build_xu_unit_list(IBaseFilter *filter, const QList<xu_unit_s> &units) {
  if (!filter || units.isEmpty()) return units;
  // This reference must last until matching is done, because the query is built on the raw
  // pointer. The returned units hold plain data and do not need it.
  auto control = win_com::query_interface<IKsControl>(filter, IID_IKsControl);
  if (!control) return units;
  return match_and_probe_xu_units(units, win_dshow::basic_support_query_of(control.get()));
}

}  // namespace platform
