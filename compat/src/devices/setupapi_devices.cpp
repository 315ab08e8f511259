// Device information sets of the set-up API over the device-node store: a set is a snapshot of
// the matching nodes taken when it is made, as the platform's is.
#include "devices/device_properties.h"

#include <compat/guid_text.h>
#include <setupapi.h>
#include <strings.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Marks a live set, so that set_of can tell it from other pointers passed as a handle.
constexpr uint32_t set_magic = 0x44455653;  // "SVED"

// Indices rather than pointers, because devices may reallocate while make_set is still adding to
// it.
struct interface_entry_s {
  size_t device;  // index into devices
  size_t item;    // index into that node's interfaces
};

// Neither vector changes once make_set returns, which keeps the indices held in interfaces and in
// callers' records valid. The caller owns the set until SetupDiDestroyDeviceInfoList.
struct device_set_s {
  uint32_t magic = set_magic;
  std::vector<compat::device_node_s> devices;
  std::vector<interface_entry_s> interfaces;
};

// Null and INVALID_HANDLE_VALUE are ruled out before magic is read, since reading it dereferences
// the handle. On failure the last error is already set, so callers just return.
device_set_s *set_of(HDEVINFO handle) {
  auto *set = static_cast<device_set_s *>(handle);
  if (!set || handle == INVALID_HANDLE_VALUE || set->magic != set_magic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return set;
}

bool guid_equal(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// An enumerator narrows the set: a device instance id names one device, anything else is the
// enumerator part of the ids ("USB" for "USB\VID_...").
bool enumerator_matches(const std::string &enumerator, const std::string &instance_id) {
  // No enumerator means no narrowing. Otherwise, ignoring case, "USB" matches "USB\A\1" through
  // the text before the first backslash, while "USB\A" matches neither that part nor the full id.
  if (enumerator.empty()) return true;
  if (strcasecmp(enumerator.c_str(), instance_id.c_str()) == 0) return true;
  size_t slash = instance_id.find('\\');
  return enumerator.find('\\') == std::string::npos && slash != std::string::npos &&
         strcasecmp(enumerator.c_str(), instance_id.substr(0, slash).c_str()) == 0;
}

// Filters the stored nodes by presence, enumerator and class. With DIGCF_DEVICEINTERFACE the GUID
// is an interface class, without it a setup class, and DIGCF_ALLCLASSES ignores the GUID.
HDEVINFO make_set(const GUID *class_guid, const std::string &enumerator, DWORD flags) {
  bool all_classes = flags & DIGCF_ALLCLASSES;
  bool by_interface = flags & DIGCF_DEVICEINTERFACE;
  // A null GUID is accepted with all classes, or for interfaces with an enumerator. This also
  // guarantees that class_guid is not null where it is dereferenced for the setup class below.
  if (!class_guid && !all_classes && !(by_interface && !enumerator.empty())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto set = std::make_unique<device_set_s>();
  for (auto &node : compat::load_device_nodes()) {
    if ((flags & DIGCF_PRESENT) && !node.present) continue;
    if (!enumerator_matches(enumerator, node.instance_id)) continue;
    // Positions of the node's matching interfaces. They are collected before the node is moved
    // into the set and stay right afterwards, as the move keeps their order.
    std::vector<size_t> items;
    for (size_t i = 0; i < node.interfaces.size(); ++i) {
      if (!class_guid || all_classes || guid_equal(node.interfaces[i].interface_class, *class_guid)) items.push_back(i);
    }
    if (by_interface) {
      // An interface set leaves out devices without a matching interface, even when all classes
      // were asked for.
      if (items.empty()) continue;
    } else if (!all_classes) {
      auto setup_class = compat::guid_from_text(node.class_guid);
      // A node whose class text does not parse as a GUID belongs to no setup class and is skipped.
      if (!setup_class || !guid_equal(*setup_class, *class_guid)) continue;
    }
    set->devices.push_back(std::move(node));
    // The node was just appended, so its index is size() - 1. If it is the third device and items
    // holds 0 and 2, the entries are {2, 0} and {2, 2}.
    for (size_t item : items) set->interfaces.push_back({set->devices.size() - 1, item});
  }
  SetLastError(ERROR_SUCCESS);
  // Ownership passes to the caller. A search without matches still gives a valid, empty set, not
  // INVALID_HANDLE_VALUE.
  return set.release();
}

// A null record is fine and counts as success, since the detail calls take it as optional. The
// index must be in range already.
bool fill_device(const device_set_s &set, size_t index, PSP_DEVINFO_DATA out) {
  if (!out) return true;
  if (out->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return false;
  }
  const compat::device_node_s &node = set.devices[index];
  auto setup_class = compat::guid_from_text(node.class_guid);
  // Class text that does not parse gives an all-zero GUID instead of failing the call.
  out->ClassGuid = setup_class ? *setup_class : GUID{};
  out->DevInst = compat::devices::devinst_of(node.instance_id);
  // Stored one above the index so that 0, as in a zeroed record, means not filled in; device_of
  // subtracts the one again.
  out->Reserved = index + 1;
  return true;
}

// The set's device a record names; null after SetLastError.
const compat::device_node_s *device_of(const device_set_s &set, PSP_DEVINFO_DATA device) {
  // Reserved is checked against 1 to size(), so the index taken from it is in range. It is a
  // position in this set, so a record belongs with the set that filled it.
  if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA) || device->Reserved == 0 ||
      device->Reserved > set.devices.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &set.devices[device->Reserved - 1];
}

// The counterpart of device_of for interface records, whose Reserved counts positions in
// interfaces, not in devices.
const interface_entry_s *interface_of(const device_set_s &set, PSP_DEVICE_INTERFACE_DATA data) {
  if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved == 0 ||
      data->Reserved > set.interfaces.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &set.interfaces[data->Reserved - 1];
}

// Shared body of the A and W calls; path_of puts the stored path into the character type of
// Detail. Callers usually call twice, first for the size and then with a buffer.
template <typename Detail, typename Char>
BOOL interface_detail(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data, Detail *detail, DWORD size, PDWORD required,
                      PSP_DEVINFO_DATA device,
                      const std::basic_string<Char> &(*path_of)(const std::string &, std::basic_string<Char> &)) {
  device_set_s *set = set_of(handle);
  if (!set) return FALSE;
  const interface_entry_s *entry = interface_of(*set, data);
  if (!entry) return FALSE;
  std::basic_string<Char> path;
  path_of(set->devices[entry->device].interfaces[entry->item].path, path);
  // Bytes, counting the terminator: with DevicePath at offset 4, a path of 10 characters needs 4 +
  // 11 = 15 narrow or 4 + 22 = 26 wide.
  DWORD needed = static_cast<DWORD>(offsetof(Detail, DevicePath) + (path.size() + 1) * sizeof(Char));
  // Set before the buffer is examined, so that a call failing for lack of space still reports the
  // size.
  if (required) *required = needed;
  if (!detail) {
    // No buffer and size 0 is the normal size query; no buffer with a size claimed is a caller's
    // mistake and gets a different error.
    SetLastError(size == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // cbSize is the fixed size of the structure, not of the caller's whole buffer, which is passed
  // in size.
  if (detail->cbSize != sizeof(Detail)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(Char));
  // Runs after the path is copied, so a device record with a wrong cbSize fails the call with the
  // path already in the buffer.
  if (!fill_device(*set, entry->device, device)) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Both helpers fill the caller's string and return it, which gives them the one signature path_of
// needs.
const std::string &narrow_path(const std::string &path, std::string &out) { return out = path; }
const std::u16string &wide_path(const std::string &path, std::u16string &out) {
  return out = compat::widen(path.c_str());
}

BOOL registry_property(HDEVINFO handle, PSP_DEVINFO_DATA device, DWORD property, PDWORD type, PBYTE buffer, DWORD size,
                       PDWORD required, bool wide) {
  device_set_s *set = set_of(handle);
  if (!set) return FALSE;
  const compat::device_node_s *node = device_of(*set, device);
  if (!node) return FALSE;
  // Looked up in its wide form; the A call converts the result afterwards, so the sizes below are
  // those of the converted bytes.
  auto value = compat::devices::property_of(*node, property);
  if (!value) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  compat::devices::property_value_s out = wide ? *value : compat::devices::narrow_value(*value);
  // Type and size are stored before the space check, so a call with a null buffer can ask for
  // both. Here the size counts bytes, while instance_id counts characters.
  if (type) *type = out.type;
  if (required) *required = static_cast<DWORD>(out.bytes.size());
  if (!buffer || size < out.bytes.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, out.bytes.data(), out.bytes.size());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

template <typename Char>
BOOL instance_id(Char *buffer, DWORD size, PDWORD required, const std::basic_string<Char> &id) {
  // Counts characters with the terminator: an id of 5 characters reports 6, for both narrow and
  // wide buffers. The copy multiplies by the character size.
  if (required) *required = static_cast<DWORD>(id.size() + 1);
  if (!buffer || size < id.size() + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, id.c_str(), (id.size() + 1) * sizeof(Char));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

// A null enumerator becomes an empty string, which matches all nodes. The window argument is
// ignored.
extern "C" HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID *class_guid, LPCSTR enumerator, HWND, DWORD flags) {
  return make_set(class_guid, enumerator ? enumerator : "", flags);
}

extern "C" HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID *class_guid, LPCWSTR enumerator, HWND, DWORD flags) {
  return make_set(class_guid, enumerator ? compat::narrow(enumerator) : std::string(), flags);
}

// Frees the set together with its node copies; the handle and the records filled from it must not
// be used afterwards.
extern "C" BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  device_set_s *set = set_of(handle);
  if (!set) return FALSE;
  set->magic = 0;
  delete set;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

extern "C" BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA device) {
  device_set_s *set = set_of(handle);
  if (!set) return FALSE;
  // Tested here because fill_device treats a null record as success.
  if (!device) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Callers count index up from 0 until this error, which marks the end of the list rather than a
  // failure.
  if (index >= set->devices.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  if (!fill_device(*set, index, device)) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// The index counts the matching interfaces, not positions in the set, and each call searches again
// from the start.
extern "C" BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA device,
                                                   const GUID *interface_class, DWORD index,
                                                   PSP_DEVICE_INTERFACE_DATA data) {
  device_set_s *set = set_of(handle);
  if (!set) return FALSE;
  if (!interface_class || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // SIZE_MAX stands for no device filter.
  size_t only = SIZE_MAX;
  if (device) {
    if (!device_of(*set, device)) return FALSE;
    // device_of has proved Reserved to be at least 1, so the subtraction cannot wrap.
    only = device->Reserved - 1;
  }
  DWORD seen = 0;
  for (size_t i = 0; i < set->interfaces.size(); ++i) {
    const interface_entry_s &entry = set->interfaces[i];
    if (only != SIZE_MAX && entry.device != only) continue;
    const compat::device_node_s &node = set->devices[entry.device];
    if (!guid_equal(node.interfaces[entry.item].interface_class, *interface_class)) continue;
    // Skips earlier matches. With index 1 and matches at positions 0 and 3, seen is 0 at the first
    // and 1 at the second, so position 3 is returned with Reserved 4.
    if (seen++ != index) continue;
    data->InterfaceClassGuid = *interface_class;
    // Presence as it was when the set was made; a device unplugged since then still shows as
    // active.
    data->Flags = node.present ? SPINT_ACTIVE : 0;
    data->Reserved = i + 1;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return FALSE;
}

extern "C" BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
                                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                                        PDWORD required, PSP_DEVINFO_DATA device) {
  return interface_detail<SP_DEVICE_INTERFACE_DETAIL_DATA_A, char>(handle, data, detail, size, required, device,
                                                                   narrow_path);
}

extern "C" BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
                                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
                                                        PDWORD required, PSP_DEVINFO_DATA device) {
  return interface_detail<SP_DEVICE_INTERFACE_DETAIL_DATA_W, char16_t>(handle, data, detail, size, required, device,
                                                                       wide_path);
}

// The final false asks for narrow text, so size and required refer to the converted value.
extern "C" BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO handle, PSP_DEVINFO_DATA device, DWORD property,
                                                         PDWORD type, PBYTE buffer, DWORD size, PDWORD required) {
  return registry_property(handle, device, property, type, buffer, size, required, false);
}

extern "C" BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, PSP_DEVINFO_DATA device, DWORD property,
                                                         PDWORD type, PBYTE buffer, DWORD size, PDWORD required) {
  return registry_property(handle, device, property, type, buffer, size, required, true);
}

extern "C" BOOL WINAPI SetupDiGetDeviceInstanceIdA(HDEVINFO handle, PSP_DEVINFO_DATA device, LPSTR id, DWORD size,
                                                   PDWORD required) {
  device_set_s *set = set_of(handle);
  if (!set) return FALSE;
  const compat::device_node_s *node = device_of(*set, device);
  if (!node) return FALSE;
  return instance_id<char>(id, size, required, node->instance_id);
}

// The id is widened first, so size and required count UTF-16 units, not the bytes of the stored
// id.
extern "C" BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO handle, PSP_DEVINFO_DATA device, LPWSTR id, DWORD size,
                                                   PDWORD required) {
  device_set_s *set = set_of(handle);
  if (!set) return FALSE;
  const compat::device_node_s *node = device_of(*set, device);
  if (!node) return FALSE;
  return instance_id<char16_t>(id, size, required, compat::widen(node->instance_id.c_str()));
}
