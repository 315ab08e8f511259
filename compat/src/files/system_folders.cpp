// The platform's system folders on drive C:. The machine root starts empty, so each folder is
// made the first time a program asks for it, as an installed system would already have it.
#include "internal.h"

#include <compat/system_folders.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace {

// The folder's path once it exists, or "" with the last error set.
std::string existing(const char *platform) {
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

template <typename Char> DWORD answer(const std::basic_string<Char> &text, Char *buffer, DWORD size) {
  if (text.empty()) return 0;
  if (!buffer || text.size() >= size) return static_cast<DWORD>(text.size() + 1);
  std::char_traits<Char>::copy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

DWORD answer_narrow(const char *platform, LPSTR buffer, DWORD size) { return answer(existing(platform), buffer, size); }

DWORD answer_wide(const char *platform, LPWSTR buffer, DWORD size) {
  std::string path = existing(platform);
  return path.empty() ? 0 : answer(compat::widen(path.c_str()), buffer, size);
}

const char windows_folder[] = "C:\\Windows";
const char system_folder[] = "C:\\Windows\\System32";
const char temp_folder[] = "C:\\Windows\\Temp\\";

}  // namespace

extern "C" UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) { return answer_narrow(windows_folder, buffer, size); }
extern "C" UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return answer_wide(windows_folder, buffer, size); }
extern "C" UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) { return answer_narrow(system_folder, buffer, size); }
extern "C" UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) { return answer_wide(system_folder, buffer, size); }
extern "C" DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) { return answer_narrow(temp_folder, buffer, size); }
extern "C" DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) { return answer_wide(temp_folder, buffer, size); }
