// Process services of the Windows platform adapter: crash handler, taskbar application id and
// start at logon.
#include "platform/windows/window/win_platform_adapter.h"

#include <string>

#include "logger/logger.h"
#include "platform/windows/window/win_crash_handler.h"

namespace platform {

namespace {

constexpr WCHAR run_key[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr WCHAR run_value[] = u"VelkClient";

// GetModuleFileNameW does not tell the length it needs: a path that is cut off returns the
// buffer's size, so a result equal to the size means too small. A path of 300 characters first
// returns 260, the buffer grows to 520, and the next call returns 300, to which the string is
// trimmed. Empty when the call fails.
std::u16string program_path() {
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<LPWSTR>(path.data()), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut off: try again with room
  }
}

std::string utf8(const std::u16string &text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

}  // namespace

void win_platform_adapter::install_crash_handler() { install_win_crash_handler(); }

void win_platform_adapter::set_app_user_model_id(const QString &id) {
  using set_id_fn = HRESULT(WINAPI *)(LPCWSTR);
  HMODULE shell = LoadLibraryW(u"shell32.dll");
  if (!shell) return;
  // Looked up at run time, so the program starts even where shell32 has no such function; the id
  // is then not set.
  auto set_id = reinterpret_cast<set_id_fn>(GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID"));
  if (set_id) set_id(reinterpret_cast<LPCWSTR>(id.utf16()));
  FreeLibrary(shell);
}

void win_platform_adapter::set_auto_start(bool enabled) {
  if (enabled) {
    // Quoted, so that a program folder with blanks still starts at logon.
    const std::u16string command = u"\"" + program_path() + u"\"";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
      // The size is in bytes and counts the terminating null: 20 characters give (20 + 1) * 2 =
      // 42.
      RegSetValueExW(key, run_value, 0, REG_SZ, reinterpret_cast<const BYTE *>(command.c_str()),
                     static_cast<DWORD>((command.size() + 1) * sizeof(WCHAR)));
      RegCloseKey(key);
    }
    LOGGER_INFO("Auto start enabled: {}", utf8(command));
  } else {
    HKEY key = nullptr;
    // Opened, not created: without the key there is no entry to delete. If only the value is
    // missing, RegDeleteValueW fails and nothing changes.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, run_value);
      RegCloseKey(key);
    }
    LOGGER_INFO("Auto start disabled");
  }
}

}  // namespace platform
