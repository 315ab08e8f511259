// Registry text values for the DirectShow classes: UTF-16 strings stored with their terminator.
#pragma once
#include <windows.h>

#include <string>
#include <vector>
#include <utility>

namespace compat::dshow {

// Win32 result as an HRESULT (0 stays 0).
inline HRESULT hresult_from_status(LONG status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

LONG set_text_value(HKEY key, const char16_t *name, const std::u16string &text);
// Every REG_SZ value of a key, in the key's order.
std::vector<std::pair<std::u16string, std::u16string>> text_values(HKEY key);
// Names of a key's subkeys.
std::vector<std::u16string> subkey_names(HKEY key);

}  // namespace compat::dshow
