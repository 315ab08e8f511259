// Whether the burn-mode driver is installed: the platform records every driver it bound to a
// device as a subkey of the device's setup class key, with the hardware id it matched and the
// INF it came from. A record whose INF was removed from the system no longer counts.
#include "platform/windows/driver/tarnbolt_driver.h"

#include "logger/logger.h"

#include <windows.h>

#include <array>
#include <string>
#include <vector>

namespace tarnbolt_driver {

namespace {

constexpr WCHAR usb_class_key[] = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
constexpr DWORD value_buffer_bytes = 1024;

// RAII for an open registry key.
class registry_key {
 public:
  registry_key() = default;
  ~registry_key() {
    if (key_) RegCloseKey(key_);
  }
  registry_key(const registry_key &) = delete;
  registry_key &operator=(const registry_key &) = delete;
  bool open(HKEY parent, const WCHAR *name) { return RegOpenKeyExW(parent, name, 0, KEY_READ, &key_) == ERROR_SUCCESS; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A string value read into a buffer of value_buffer_bytes; false when it is missing, is not a
// string or does not fit. The result is always terminated, whatever the stored bytes are.
bool read_text_value(HKEY key, const WCHAR *name, std::array<WCHAR, value_buffer_bytes / sizeof(WCHAR) + 1> &out) {
  DWORD type = 0;
  DWORD size = value_buffer_bytes;
  out.fill(0);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(out.data()), &size) != ERROR_SUCCESS) {
    return false;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  out[size / sizeof(WCHAR)] = 0;
  return true;
}

// "<Windows folder>\INF\<name>", cut to MAX_PATH - 1 characters as a fixed path buffer would be.
// The folder is read wide: its name need not be ASCII.
std::u16string inf_file_path(const WCHAR *inf_name) {
  WCHAR windows[MAX_PATH] = {};
  UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::u16string path(windows, length);
  path += u"\\INF\\";
  path += inf_name;
  if (path.size() > MAX_PATH - 1) path.resize(MAX_PATH - 1);
  return path;
}

bool inf_file_exists(const WCHAR *inf_name) {
  std::u16string path = inf_file_path(inf_name);
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool find_driver_registration() {
  registry_key class_key;
  if (!class_key.open(HKEY_LOCAL_MACHINE, usb_class_key)) return false;
  DWORD subkeys = 0;
  DWORD longest_name = 0;
  if (RegQueryInfoKeyW(class_key.get(), nullptr, nullptr, nullptr, &subkeys, &longest_name, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
      subkeys == 0) {
    return false;
  }
  std::vector<WCHAR> name(longest_name + 1);
  std::array<WCHAR, value_buffer_bytes / sizeof(WCHAR) + 1> value{};
  // Bounded by the count as well as by the end of the list: an index that fails for good must
  // not keep the GUI thread in this loop.
  for (DWORD index = 0; index < subkeys; ++index) {
    DWORD name_length = static_cast<DWORD>(name.size());
    LONG status = RegEnumKeyExW(class_key.get(), index, name.data(), &name_length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    registry_key driver_key;
    if (!driver_key.open(class_key.get(), name.data())) continue;
    if (!read_text_value(driver_key.get(), u"MatchingDeviceId", value)) continue;
    if (_wcsicmp(value.data(), burn_mode_hardware_id) != 0) continue;
    if (!read_text_value(driver_key.get(), u"InfPath", value)) continue;
    if (inf_file_exists(value.data())) return true;
  }
  return false;
}

bool tarnbolt_driver_is_installed() {
  bool installed = find_driver_registration();
  LOGGER_INFO("tarnbolt_driver: Ruvel driver check, installed={}", installed);
  return installed;
}

}  // namespace tarnbolt_driver
