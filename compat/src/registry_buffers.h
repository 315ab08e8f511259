// How registry calls hand names and data back through the caller's buffers, shared by the W and
// A entry points.
#pragma once
#include "registry_store.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace compat::registry {

// A name into a buffer of *count characters: on success *count becomes the length without the
// terminating zero; a buffer without room for the zero gives ERROR_MORE_DATA.
template <typename Char>
LONG copy_name(const std::basic_string<Char> &name, Char *buffer, DWORD *count) {
  if (!buffer || !count) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *count) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size() * sizeof(Char));
  buffer[name.size()] = 0;
  *count = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Data into a buffer of *size bytes. Without a buffer only the size is reported; a short buffer
// gives ERROR_MORE_DATA with the size needed.
inline LONG copy_data(const std::vector<uint8_t> &data, BYTE *buffer, DWORD *size) {
  if (!size) return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(data.size());
  if (buffer && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (buffer && needed) std::memcpy(buffer, data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

inline bool is_text_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Fills the optional counters of RegQueryInfoKey from a key's listing, measured by the caller.
template <typename NameLength, typename DataLength>
void fill_info(const std::vector<std::u16string> &subkeys, const std::vector<value> &values, NameLength name_length,
               DataLength data_length, LPDWORD subkey_count, LPDWORD max_subkey, LPDWORD value_count, LPDWORD max_value_name,
               LPDWORD max_value_data) {
  DWORD longest_subkey = 0, longest_name = 0, longest_data = 0;
  for (const auto &s : subkeys) longest_subkey = std::max<DWORD>(longest_subkey, name_length(s));
  for (const auto &v : values) {
    longest_name = std::max<DWORD>(longest_name, name_length(v.name));
    longest_data = std::max<DWORD>(longest_data, data_length(v));
  }
  if (subkey_count) *subkey_count = static_cast<DWORD>(subkeys.size());
  if (max_subkey) *max_subkey = longest_subkey;
  if (value_count) *value_count = static_cast<DWORD>(values.size());
  if (max_value_name) *max_value_name = longest_name;
  if (max_value_data) *max_value_data = longest_data;
}

}  // namespace compat::registry
