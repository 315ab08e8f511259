/*
 * Derives a device node's numeric handle from its instance id and turns its stored fields into
 * registry-typed bytes. No handle table is kept: node_of_devinst hashes the id of one stored node
 * after another until the number matches, so a handle works in any process that reads the same
 * store. Values are built in wide form first, and narrow_value converts the text types from there.
 */
#include "devices/device_properties.h"

#include <setupapi.h>
#include <strings.h>

#include <cctype>
#include <cstring>

namespace compat::devices {

namespace {

void append_wide(std::vector<uint8_t> &bytes, const std::string &text) {
  std::u16string wide = widen(text.c_str());
  wide.push_back(0);
  const auto *raw = reinterpret_cast<const uint8_t *>(wide.data());
  bytes.insert(bytes.end(), raw, raw + wide.size() * sizeof(char16_t));
}

std::optional<property_value_s> text(const std::string &value) {
  if (value.empty()) return std::nullopt;
  property_value_s out{REG_SZ, {}};
  append_wide(out.bytes, value);
  return out;
}

// {"A", "BC"} becomes A 0 B C 0 0, six units or 12 bytes: each text has its own terminator, and
// the two zero bytes add the one that ends the list.
std::optional<property_value_s> text_list(const std::vector<std::string> &values) {
  if (values.empty()) return std::nullopt;
  property_value_s out{REG_MULTI_SZ, {}};
  for (auto &value : values) append_wide(out.bytes, value);
  out.bytes.push_back(0);
  out.bytes.push_back(0);
  return out;
}

}  // namespace

// A 32-bit FNV-1a hash over the upper-cased id. A hash of 0 becomes 1 because node_of_devinst
// treats 0 as no device.
DWORD devinst_of(const std::string &instance_id) {
  uint32_t hash = 2166136261u;
  for (char c : instance_id) {
    hash ^= static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(c)));
    hash *= 16777619u;
  }
  return hash == 0 ? 1 : hash;
}

bool node_of_devinst(DWORD devinst, device_node_s &node) {
  if (devinst == 0) return false;
  for (auto &candidate : load_device_nodes()) {
    if (devinst_of(candidate.instance_id) == devinst) {
      node = std::move(candidate);
      return true;
    }
  }
  return false;
}

std::optional<property_value_s> property_of(const device_node_s &node, DWORD spdrp) {
  switch (spdrp) {
    case SPDRP_DEVICEDESC: return text(node.description);
    case SPDRP_HARDWAREID: return text_list(node.hardware_ids);
    case SPDRP_COMPATIBLEIDS: return text_list(node.compatible_ids);
    case SPDRP_SERVICE: return text(node.service);
    case SPDRP_CLASS: return text(node.class_name);
    case SPDRP_CLASSGUID: return text(node.class_guid);
    case SPDRP_DRIVER: return text(node.driver);
    case SPDRP_FRIENDLYNAME: return text(node.friendly_name);
    // Unlike an empty text, an address of 0 is still reported.
    case SPDRP_ADDRESS: {
      property_value_s out{REG_DWORD, std::vector<uint8_t>(4)};
      std::memcpy(out.bytes.data(), &node.address, 4);
      return out;
    }
    default: return std::nullopt;
  }
}

property_value_s narrow_value(const property_value_s &value) {
  if (value.type != REG_SZ && value.type != REG_MULTI_SZ) return value;
  property_value_s out{value.type, {}};
  const auto *wide = reinterpret_cast<const char16_t *>(value.bytes.data());
  // The count covers the terminators too, including those between the texts of a list.
  size_t count = value.bytes.size() / sizeof(char16_t);
  std::string narrow = compat::narrow(wide, count);
  out.bytes.assign(narrow.begin(), narrow.end());
  return out;
}

}  // namespace compat::devices
