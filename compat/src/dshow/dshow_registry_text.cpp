/*
 * Writes REG_SZ values and reads back a key's texts and subkey names, for registering filters and
 * listing them. Reading goes by index until the registry reports the end, and other failures end
 * or shorten the list without an error.
 */
#include "dshow/dshow_registry_text.h"

namespace compat::dshow {

LONG set_text_value(HKEY key, const char16_t *name, const std::u16string &text) {
  // The size is in bytes and includes the terminating null.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

std::vector<std::pair<std::u16string, std::u16string>> text_values(HKEY key) {
  std::vector<std::pair<std::u16string, std::u16string>> result;
  for (DWORD index = 0;; ++index) {
    char16_t name[16384];
    DWORD name_length = sizeof(name) / sizeof(name[0]);
    DWORD type = 0;
    DWORD size = 0;
    // The first call asks only for type and size; the second fetches the data.
    LONG status = RegEnumValueW(key, index, name, &name_length, nullptr, &type, nullptr, &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) break;
    if (type != REG_SZ) continue;
    std::vector<BYTE> data(size + sizeof(char16_t));
    // The first call replaced the capacity with the name's length, so it must be set again.
    name_length = sizeof(name) / sizeof(name[0]);
    DWORD data_size = size;
    if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, data.data(), &data_size) != ERROR_SUCCESS) {
      continue;
    }
    // Stored texts may or may not end in nulls, so trailing ones are removed.
    std::u16string text(reinterpret_cast<const char16_t *>(data.data()), data_size / sizeof(char16_t));
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    result.emplace_back(std::u16string(name, name_length), std::move(text));
  }
  return result;
}

std::vector<std::u16string> subkey_names(HKEY key) {
  std::vector<std::u16string> result;
  for (DWORD index = 0;; ++index) {
    char16_t name[256];
    DWORD length = sizeof(name) / sizeof(name[0]);
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    result.emplace_back(name, length);
  }
  return result;
}

}  // namespace compat::dshow
