// The platform's system folders on drive C:. The machine root starts empty, so each folder is
// made the first time a program asks for it, as an installed system would already have it. The
// Windows folder is "C:\Windows" unless the machine records another one, as the platform does,
// in the value SystemRoot of its current-version key (a test machine may live in a folder whose
// name is not ASCII); the system and temporary folders lie in it.
#include "internal.h"

#include <compat/system_folders.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace {

// The folder's path once it exists, or "" with the last error set.
std::string existing(const std::string &platform) {
  std::string host = compat::host_path(platform);
  if (host.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  if (!compat::make_folders(host, compat::ordinary_folder_mode)) {
    compat::set_last_error_from_errno(errno);
    return {};
  }
  return platform;
}

template <typename Char>
DWORD answer(const std::basic_string<Char> &text, Char *buffer, DWORD size) {
  if (text.empty()) return 0;
  if (!buffer || text.size() >= size) return static_cast<DWORD>(text.size() + 1);
  std::char_traits<Char>::copy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

DWORD answer_narrow(const std::string &platform, LPSTR buffer, DWORD size) {
  return answer(existing(platform), buffer, size);
}

DWORD answer_wide(const std::string &platform, LPWSTR buffer, DWORD size) {
  std::string path = existing(platform);
  return path.empty() ? 0 : answer(compat::widen(path.c_str()), buffer, size);
}

std::string windows_folder() {
  std::string folder = "C:\\Windows";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return folder;
  WCHAR value[MAX_PATH + 1] = {};
  DWORD type = 0;
  DWORD size = sizeof(value) - sizeof(WCHAR);
  if (RegQueryValueExW(key, u"SystemRoot", nullptr, &type, reinterpret_cast<BYTE *>(value), &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && value[0])
    folder = compat::narrow(value);
  RegCloseKey(key);
  return folder;
}
std::string system_folder() { return windows_folder() + "\\System32"; }
std::string temp_folder() { return windows_folder() + "\\Temp\\"; }

}  // namespace

extern "C" UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  return answer_narrow(windows_folder(), buffer, size);
}
extern "C" UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
  return answer_wide(windows_folder(), buffer, size);
}
extern "C" UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
  return answer_narrow(system_folder(), buffer, size);
}
extern "C" UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  return answer_wide(system_folder(), buffer, size);
}
extern "C" DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) { return answer_narrow(temp_folder(), buffer, size); }
extern "C" DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) { return answer_wide(temp_folder(), buffer, size); }
