// The registry's A entry points. The registry keeps names and strings in UTF-16; these convert
// at the edge with the machine's ANSI code page, as the platform does. This file is the only
// place where registry text changes its encoding.
#include "registry/registry_buffers.h"
#include "registry/registry_keys.h"

#include "internal.h"

#include <stringapiset.h>

namespace reg = compat::registry;

namespace {

// Every character converted, embedded and terminating zeros included.
std::u16string from_ansi(const char *text, size_t length) {
  if (!text || length == 0 || length > INT32_MAX) return {};
  int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  std::u16string out(static_cast<size_t>(units > 0 ? units : 0), u'\0');
  if (units > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), out.data(), units);
  return out;
}

std::string to_ansi(const char16_t *text, size_t length) {
  if (!text || length == 0 || length > INT32_MAX) return {};
  int bytes = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), out.data(), bytes, nullptr, nullptr);
  return out;
}

std::u16string wide(LPCSTR text) { return text ? from_ansi(text, strlen(text)) : std::u16string(); }

std::string ansi(const std::u16string &text) { return to_ansi(text.data(), text.size()); }

// String data as the A calls see it.
std::vector<uint8_t> ansi_data(const reg::value &v) {
  if (!reg::is_text_type(v.type)) return v.data;
  std::u16string units(v.data.size() / 2, u'\0');
  if (!units.empty()) memcpy(units.data(), v.data.data(), units.size() * 2);
  std::string text = to_ansi(units.data(), units.size());
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> wide_data(DWORD type, const BYTE *data, DWORD size) {
  if (!data) return {};
  if (!reg::is_text_type(type)) return std::vector<uint8_t>(data, data + size);
  std::u16string units = from_ansi(reinterpret_cast<const char *>(data), size);
  std::vector<uint8_t> out(units.size() * 2);
  if (!out.empty()) memcpy(out.data(), units.data(), out.size());
  return out;
}

}  // namespace

extern "C" LSTATUS APIENTRY RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                          PHKEY phkResult) {
  (void)ulOptions;
  return reg::open(hKey, wide(lpSubKey), samDesired, phkResult);
}

extern "C" LSTATUS APIENTRY RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                                            REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                            PHKEY phkResult, LPDWORD lpdwDisposition) {
  (void)lpClass, (void)dwOptions, (void)lpSecurityAttributes;
  if (Reserved || !lpSubKey) return ERROR_INVALID_PARAMETER;
  return reg::create(hKey, wide(lpSubKey), samDesired, phkResult, lpdwDisposition);
}

extern "C" LSTATUS APIENTRY RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                                           const BYTE *lpData, DWORD cbData) {
  if (Reserved) return ERROR_INVALID_PARAMETER;
  if (!lpData && cbData) return ERROR_NOACCESS;
  std::vector<uint8_t> data = wide_data(dwType, lpData, cbData);
  return reg::set_value(hKey, wide(lpValueName), dwType, data.data(), static_cast<DWORD>(data.size()));
}

extern "C" LSTATUS APIENTRY RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                             LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  reg::value v;
  if (LONG e = reg::get_value(hKey, wide(lpValueName), &v)) return e;
  if (lpType) *lpType = v.type;
  return reg::copy_data(ansi_data(v), lpData, lpcbData);
}

extern "C" LSTATUS APIENTRY RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  return reg::delete_value(hKey, wide(lpValueName));
}

extern "C" LSTATUS APIENTRY RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return reg::delete_key(hKey, wide(lpSubKey));
}

extern "C" LSTATUS APIENTRY RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  std::u16string sub = wide(lpSubKey);
  std::u16string_view view = sub;
  return reg::delete_tree(hKey, lpSubKey ? &view : nullptr);
}

extern "C" LSTATUS APIENTRY RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                          LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return reg::enum_subkey(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime,
                          [](const std::u16string &name) { return ansi(name); });
}

extern "C" LSTATUS APIENTRY RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                                          LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return reg::enum_value(
      hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData,
      [](const std::u16string &name) { return ansi(name); }, [](const reg::value &v) { return ansi_data(v); });
}

extern "C" LSTATUS APIENTRY RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                             LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                             LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                             LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  reg::listing key;
  if (LONG e = reg::list(hKey, KEY_QUERY_VALUE, &key)) return e;
  // Lengths as the A calls will hand the names and data back.
  reg::fill_info(
      key.subkeys, key.values, [](const std::u16string &name) { return static_cast<DWORD>(ansi(name).size()); },
      [](const reg::value &v) { return static_cast<DWORD>(ansi_data(v).size()); }, lpcSubKeys, lpcbMaxSubKeyLen,
      lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen);
  if (lpClass && lpcchClass && *lpcchClass) *lpClass = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{};
  return ERROR_SUCCESS;
}
