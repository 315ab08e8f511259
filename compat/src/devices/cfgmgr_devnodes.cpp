// The configuration manager's device-node calls over the device-node store.
#include "devices/device_properties.h"

#include <cfgmgr32.h>
#include <compat/guid_text.h>
#include <strings.h>

#include <cstring>
#include <string>

namespace {

bool guid_equal(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

CONFIGRET locate(DEVINST *out, const char *id, ULONG flags) {
  if (!out) return CR_INVALID_POINTER;
  *out = 0;
  if (flags & ~CM_LOCATE_DEVNODE_PHANTOM) return CR_INVALID_FLAG;
  if (!id || !*id) return CR_INVALID_DEVICE_ID;
  compat::device_node_s node;
  if (!compat::load_device_node(id, node)) return CR_NO_SUCH_DEVNODE;
  if (!node.present && !(flags & CM_LOCATE_DEVNODE_PHANTOM)) return CR_NO_SUCH_DEVNODE;
  *out = compat::devices::devinst_of(node.instance_id);
  return CR_SUCCESS;
}

template <typename Char>
CONFIGRET copy_id(DEVINST devinst, Char *buffer, ULONG length,
                  const std::basic_string<Char> &(*convert)(const std::string &, std::basic_string<Char> &)) {
  if (!buffer) return CR_INVALID_POINTER;
  compat::device_node_s node;
  if (!compat::devices::node_of_devinst(devinst, node)) return CR_INVALID_DEVNODE;
  std::basic_string<Char> id;
  convert(node.instance_id, id);
  if (length < id.size() + 1) return CR_BUFFER_SMALL;
  std::memcpy(buffer, id.c_str(), (id.size() + 1) * sizeof(Char));
  return CR_SUCCESS;
}

const std::string &as_narrow(const std::string &text, std::string &out) { return out = text; }
const std::u16string &as_wide(const std::string &text, std::u16string &out) {
  return out = compat::widen(text.c_str());
}

CONFIGRET registry_property(DEVINST devinst, ULONG property, PULONG type, PVOID buffer, PULONG length, bool wide) {
  if (!length) return CR_INVALID_POINTER;
  if (property == 0 || property > CM_DRP_ADDRESS) return CR_INVALID_PROPERTY;
  compat::device_node_s node;
  if (!compat::devices::node_of_devinst(devinst, node)) return CR_INVALID_DEVNODE;
  auto value = compat::devices::property_of(node, property - 1);
  if (!value) {
    *length = 0;
    return CR_NO_SUCH_VALUE;
  }
  compat::devices::property_value_s out = wide ? *value : compat::devices::narrow_value(*value);
  if (type) *type = out.type;
  bool fits = buffer && *length >= out.bytes.size();
  *length = static_cast<ULONG>(out.bytes.size());
  if (!fits) return CR_BUFFER_SMALL;
  std::memcpy(buffer, out.bytes.data(), out.bytes.size());
  return CR_SUCCESS;
}

// The interface paths as one list of texts ended by an empty one.
CONFIGRET interface_list(const GUID *interface_class, DEVINSTID_W id, ULONG flags, std::u16string &list) {
  if (!interface_class) return CR_INVALID_POINTER;
  if (flags & ~CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES) return CR_INVALID_FLAG;
  std::string device = id ? compat::narrow(id) : std::string();
  bool found_device = device.empty();
  for (auto &node : compat::load_device_nodes()) {
    if (!device.empty()) {
      if (strcasecmp(device.c_str(), node.instance_id.c_str()) != 0) continue;
      found_device = true;
    }
    if (!node.present && !(flags & CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES)) continue;
    for (auto &item : node.interfaces) {
      if (!guid_equal(item.interface_class, *interface_class)) continue;
      list += compat::widen(item.path.c_str());
      list.push_back(0);
    }
  }
  if (!found_device) return CR_NO_SUCH_DEVNODE;
  list.push_back(0);
  return CR_SUCCESS;
}

}  // namespace

extern "C" CONFIGRET WINAPI CM_Locate_DevNodeA(DEVINST *node, DEVINSTID_A id, ULONG flags) {
  return locate(node, id, flags);
}

extern "C" CONFIGRET WINAPI CM_Locate_DevNodeW(DEVINST *node, DEVINSTID_W id, ULONG flags) {
  std::string narrow = id ? compat::narrow(id) : std::string();
  return locate(node, id ? narrow.c_str() : nullptr, flags);
}

extern "C" CONFIGRET WINAPI CM_Get_Parent(DEVINST *parent, DEVINST devinst, ULONG) {
  if (!parent) return CR_INVALID_POINTER;
  *parent = 0;
  compat::device_node_s node, parent_node;
  if (!compat::devices::node_of_devinst(devinst, node)) return CR_INVALID_DEVNODE;
  if (node.parent.empty() || !compat::load_device_node(node.parent, parent_node)) return CR_NO_SUCH_DEVNODE;
  *parent = compat::devices::devinst_of(parent_node.instance_id);
  return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_Device_ID_Size(PULONG length, DEVINST devinst, ULONG) {
  if (!length) return CR_INVALID_POINTER;
  compat::device_node_s node;
  if (!compat::devices::node_of_devinst(devinst, node)) return CR_INVALID_DEVNODE;
  *length = static_cast<ULONG>(node.instance_id.size());
  return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_Device_IDA(DEVINST devinst, PSTR buffer, ULONG length, ULONG) {
  return copy_id<char>(devinst, buffer, length, as_narrow);
}

extern "C" CONFIGRET WINAPI CM_Get_Device_IDW(DEVINST devinst, PWSTR buffer, ULONG length, ULONG) {
  return copy_id<char16_t>(devinst, buffer, length, as_wide);
}

extern "C" CONFIGRET WINAPI CM_Get_DevNode_Registry_PropertyA(DEVINST devinst, ULONG property, PULONG type,
                                                              PVOID buffer, PULONG length, ULONG) {
  return registry_property(devinst, property, type, buffer, length, false);
}

extern "C" CONFIGRET WINAPI CM_Get_DevNode_Registry_PropertyW(DEVINST devinst, ULONG property, PULONG type,
                                                              PVOID buffer, PULONG length, ULONG) {
  return registry_property(devinst, property, type, buffer, length, true);
}

extern "C" CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeW(PULONG length, const GUID *interface_class,
                                                               DEVINSTID_W id, ULONG flags) {
  if (!length) return CR_INVALID_POINTER;
  std::u16string list;
  CONFIGRET result = interface_list(interface_class, id, flags, list);
  *length = result == CR_SUCCESS ? static_cast<ULONG>(list.size()) : 0;
  return result;
}

extern "C" CONFIGRET WINAPI CM_Get_Device_Interface_ListW(const GUID *interface_class, DEVINSTID_W id, PWSTR buffer,
                                                          ULONG length, ULONG flags) {
  if (!buffer || length == 0) return CR_INVALID_POINTER;
  std::u16string list;
  CONFIGRET result = interface_list(interface_class, id, flags, list);
  if (result != CR_SUCCESS) return result;
  if (length < list.size()) {
    buffer[0] = 0;
    return CR_BUFFER_SMALL;
  }
  std::memcpy(buffer, list.data(), list.size() * sizeof(char16_t));
  return CR_SUCCESS;
}
