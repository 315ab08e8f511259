// Path mapping between the platform's form and the host's. The host file system is drive Z:
// (as Wine shows it); other drive letters are links in the drive table under the root.
#include "internal.h"

#include <limits.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

bool is_drive_prefix(const char *p) { return isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':'; }

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Host folder of a drive letter, or "" when the drive is not present.
std::string drive_folder(char letter) {
  letter = static_cast<char>(toupper(static_cast<unsigned char>(letter)));
  if (letter == 'Z') return "";
  std::string link = std::string(compat_root()) + "/drives/" + letter;
  char target[PATH_MAX];
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  target[n] = '\0';
  std::string folder(target);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string to_host(const char *path) {
  const char *p = path;
  // Win32 file namespace prefix "\\?\X:\..." names the same file.
  if (is_sep(p[0]) && is_sep(p[1]) && p[2] == '?' && is_sep(p[3])) p += 4;
  // Device namespace ("\\.\...") and UNC paths are not files of this machine.
  if (is_sep(p[0]) && is_sep(p[1])) return {};
  std::string out;
  if (is_drive_prefix(p)) {
    char letter = static_cast<char>(toupper(static_cast<unsigned char>(p[0])));
    if (letter != 'Z') {
      out = drive_folder(letter);
      if (out.empty()) return {};
    }
    p += 2;
    // "Z:" alone or "Z:name" is relative to the drive's root here (no per-drive current folder).
    if (!is_sep(*p)) out += '/';
  }
  for (; *p; ++p) out += is_sep(*p) ? '/' : *p;
  if (out.empty()) out = "/";
  return out;
}

size_t copy_out(const std::string &s, char *out, size_t capacity) {
  if (s.empty() || !out || s.size() + 1 > capacity) return 0;
  memcpy(out, s.c_str(), s.size() + 1);
  return s.size();
}

}  // namespace

extern "C" size_t compat_host_path(const char *platform_path, char *out, size_t capacity) {
  if (!platform_path || !*platform_path) return 0;
  return copy_out(to_host(platform_path), out, capacity);
}

extern "C" size_t compat_platform_path(const char *host_path, char *out, size_t capacity) {
  if (!host_path || !*host_path) return 0;
  return copy_out(compat::platform_path(host_path), out, capacity);
}

namespace compat {

std::string host_path(const std::string &path) { return path.empty() ? std::string() : to_host(path.c_str()); }

std::string platform_path(const std::string &host) {
  std::string out;
  if (!host.empty() && host[0] == '/') out = "Z:";
  for (char c : host) out += c == '/' ? '\\' : c;
  if (out == "Z:") out = "Z:\\";
  return out;
}

std::string executable_path() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  buffer[n] = '\0';
  return buffer;
}

std::string host_dirname(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace compat
