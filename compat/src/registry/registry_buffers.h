// How registry calls hand names and data back through the caller's buffers, shared by the W and
// A entry points.
#pragma once
#include "registry/registry_keys.h"
#include "registry/registry_store.h"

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

// RegEnumKeyEx for both entry points: name_of turns a stored name into the caller's characters.
// Keys keep no class and no write time here, so those come back empty.
template <typename Char, typename NameOf>
LONG enum_subkey(HKEY key, DWORD index, Char *name, DWORD *name_count, DWORD *reserved, Char *class_name,
                 DWORD *class_count, FILETIME *written, NameOf name_of) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  listing keys;
  if (LONG e = list(key, KEY_ENUMERATE_SUB_KEYS, &keys)) return e;
  if (index >= keys.subkeys.size()) return ERROR_NO_MORE_ITEMS;
  if (LONG e = copy_name(name_of(keys.subkeys[index]), name, name_count)) return e;
  if (class_name && class_count && *class_count) *class_name = 0;
  if (class_count) *class_count = 0;
  if (written) *written = FILETIME{};
  return ERROR_SUCCESS;
}

// RegEnumValue for both entry points: name_of and data_of turn the stored name and data into what
// the caller's entry point hands back.
template <typename Char, typename NameOf, typename DataOf>
LONG enum_value(HKEY key, DWORD index, Char *name, DWORD *name_count, DWORD *reserved, DWORD *type, BYTE *data,
                DWORD *data_size, NameOf name_of, DataOf data_of) {
  if (reserved || (data && !data_size)) return ERROR_INVALID_PARAMETER;
  listing listed;
  if (LONG e = list(key, KEY_QUERY_VALUE, &listed)) return e;
  if (index >= listed.values.size()) return ERROR_NO_MORE_ITEMS;
  const value &v = listed.values[index];
  if (LONG e = copy_name(name_of(v.name), name, name_count)) return e;
  if (type) *type = v.type;
  return copy_data(data_of(v), data, data_size);
}

inline bool is_text_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Fills the optional counters of RegQueryInfoKey from a key's listing, measured by the caller.
template <typename NameLength, typename DataLength>
void fill_info(const std::vector<std::u16string> &subkeys, const std::vector<value> &values, NameLength name_length,
               DataLength data_length, LPDWORD subkey_count, LPDWORD max_subkey, LPDWORD value_count,
               LPDWORD max_value_name, LPDWORD max_value_data) {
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
