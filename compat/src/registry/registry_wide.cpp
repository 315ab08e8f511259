// The registry's W entry points: names and strings are UTF-16 already, so these only check
// arguments and move data through the caller's buffers.
#include "registry/registry_buffers.h"
#include "registry/registry_keys.h"

namespace reg = compat::registry;

namespace {

// Exposes the UTF-16 registry calls with C linkage: each checks the arguments its helper does not,
// passes the rest to the key operations and returns their error codes unchanged. Queries first
// obtain their own copy of a value or listing, so the store's lock is already released when the
// caller's buffers are filled. A null name is read as the empty one, except where a call tests the
// pointer itself.
std::u16string_view text_of(LPCWSTR text) { return text ? std::u16string_view(text) : std::u16string_view(); }

}  // namespace

extern "C" LSTATUS APIENTRY RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                          PHKEY phkResult) {
  (void)ulOptions;
  // A null or empty subkey gives a second, independent handle to the same key with the newly
  // requested rights.
  return reg::open(hKey, text_of(lpSubKey), samDesired, phkResult);
}

extern "C" LSTATUS APIENTRY RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                            DWORD dwOptions, REGSAM samDesired,
                                            const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                                            LPDWORD lpdwDisposition) {
  // Key classes and security descriptors are not kept; volatile keys live as long as the
  // machine root, which is this machine's "until reboot".
  (void)lpClass, (void)dwOptions, (void)lpSecurityAttributes;
  // Null is refused here, unlike in RegOpenKeyExW; an empty string passes and opens hKey's own
  // key.
  if (Reserved || !lpSubKey) return ERROR_INVALID_PARAMETER;
  return reg::create(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition);
}

extern "C" LSTATUS APIENTRY RegCloseKey(HKEY hKey) { return reg::close(hKey); }

extern "C" LSTATUS APIENTRY RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                           const BYTE *lpData, DWORD cbData) {
  if (Reserved) return ERROR_INVALID_PARAMETER;
  // A null name sets the default value. The bytes are stored as given, with no terminating zero
  // added to strings.
  return reg::set_value(hKey, text_of(lpValueName), dwType, lpData, cbData);
}

extern "C" LSTATUS APIENTRY RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                             LPBYTE lpData, LPDWORD lpcbData) {
  // Both pointers may be null, which asks only for the type or whether the value exists.
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  reg::value v;
  if (LONG e = reg::get_value(hKey, text_of(lpValueName), &v)) return e;
  // Set before the data is copied, so a caller whose buffer is too short still learns the type.
  if (lpType) *lpType = v.type;
  // For "ab" stored with its zero, 6 bytes, a 4-byte buffer gives ERROR_MORE_DATA and a size of 6;
  // a null buffer gives success and 6.
  return reg::copy_data(v.data, lpData, lpcbData);
}

extern "C" LSTATUS APIENTRY RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return reg::delete_value(hKey, text_of(lpValueName));
}

extern "C" LSTATUS APIENTRY RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return reg::delete_key(hKey, lpSubKey);
}

extern "C" LSTATUS APIENTRY RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  std::u16string_view sub = text_of(lpSubKey);
  // Null is passed on as null, which empties hKey's key but keeps it.
  return reg::delete_tree(hKey, lpSubKey ? &sub : nullptr);
}

extern "C" LSTATUS APIENTRY RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                          LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                          PFILETIME lpftLastWriteTime) {
  // Each call lists the key afresh, so deleting subkeys while counting dwIndex upwards skips some;
  // counting down avoids that.
  return reg::enum_subkey(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime,
                          [](const std::u16string &name) { return name; });
}

extern "C" LSTATUS APIENTRY RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                          LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  // A name buffer that is too short ends the call before the type or data is written.
  return reg::enum_value(
      hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData,
      [](const std::u16string &name) { return name; }, [](const reg::value &v) { return v.data; });
}

extern "C" LSTATUS APIENTRY RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                             LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                             LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                             LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  reg::listing key;
  // KEY_QUERY_VALUE alone is enough here, even for the subkey counters.
  if (LONG e = reg::list(hKey, KEY_QUERY_VALUE, &key)) return e;
  // Name lengths are in UTF-16 units without the zero: "Path" counts as 4, but RegEnumValueW needs
  // room for 5. Data lengths are in bytes.
  reg::fill_info(
      key.subkeys, key.values, [](const std::u16string &name) { return static_cast<DWORD>(name.size()); },
      [](const reg::value &v) { return static_cast<DWORD>(v.data.size()); }, lpcSubKeys, lpcbMaxSubKeyLen, lpcValues,
      lpcbMaxValueNameLen, lpcbMaxValueLen);
  // Even an empty class name needs room for its zero, so nothing is written when the count is 0.
  if (lpClass && lpcchClass && *lpcchClass) *lpClass = 0;
  if (lpcchClass) *lpcchClass = 0;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{};
  return ERROR_SUCCESS;
}
