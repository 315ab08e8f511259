// Environment variables over the process's own environment, with the platform's case-blind
// names, and the current folder in the platform's form.
#include "internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

extern char **environ;

namespace {

std::mutex environment_lock;

bool same_name(const char *entry, size_t length, const char *name) {
  if (strlen(name) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char a = static_cast<unsigned char>(entry[i]), b = static_cast<unsigned char>(name[i]);
    if (a != b && !(a < 0x80 && b < 0x80 && tolower(a) == tolower(b))) return false;
  }
  return true;
}

// The name under which the variable is set (its own letter case), if it is set.
std::optional<std::string> set_name(const char *name) {
  if (getenv(name)) return std::string(name);
  for (char **entry = environ; entry && *entry; ++entry) {
    const char *equals = strchr(*entry, '=');
    if (equals && equals != *entry && same_name(*entry, static_cast<size_t>(equals - *entry), name))
      return std::string(*entry, static_cast<size_t>(equals - *entry));
  }
  return std::nullopt;
}

bool valid_name(const char *name) { return name && *name && !strchr(name, '='); }

std::optional<std::string> read_variable(const char *name) {
  std::lock_guard<std::mutex> guard(environment_lock);
  std::optional<std::string> actual = set_name(name);
  if (!actual) return std::nullopt;
  return std::string(getenv(actual->c_str()));
}

// The platform's answer for a text into a buffer of size characters.
template <typename Char>
DWORD answer(const std::basic_string<Char> &text, Char *buffer, DWORD size) {
  if (!buffer || text.size() >= size) return static_cast<DWORD>(text.size() + 1);
  std::char_traits<Char>::copy(buffer, text.c_str(), text.size() + 1);
  if (text.empty()) SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

}  // namespace

extern "C" DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (!valid_name(name)) {
    SetLastError(name ? ERROR_ENVVAR_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::optional<std::string> value = read_variable(name);
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return answer(*value, buffer, size);
}

extern "C" DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string narrow_name = compat::narrow(name);
  if (!valid_name(narrow_name.c_str())) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::optional<std::string> value = read_variable(narrow_name.c_str());
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return answer(compat::widen(value->c_str()), buffer, size);
}

extern "C" BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  if (!valid_name(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(environment_lock);
  std::string actual = set_name(name).value_or(name);
  int result = value ? setenv(actual.c_str(), value, 1) : unsetenv(actual.c_str());
  if (result != 0) {
    compat::set_last_error_from_errno(errno);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string narrow_value = value ? compat::narrow(value) : std::string();
  return SetEnvironmentVariableA(compat::narrow(name).c_str(), value ? narrow_value.c_str() : nullptr);
}

extern "C" DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char *host = getcwd(nullptr, 0);
  if (!host) {
    compat::set_last_error_from_errno(errno);
    return 0;
  }
  std::string path = compat::platform_path(host);
  free(host);
  return answer(path, buffer, size);
}

extern "C" BOOL WINAPI SetCurrentDirectoryA(LPCSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string host = compat::host_path(path);
  if (host.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (chdir(host.c_str()) == 0) return TRUE;
  int err = errno;
  struct stat st;
  if (err == ENOTDIR && stat(host.c_str(), &st) == 0) {
    SetLastError(ERROR_DIRECTORY);
  } else {
    compat::set_last_error_from_errno(err);
  }
  return FALSE;
}
