// Path mapping between the platform's form and the host's. The host file system is drive Z:
// (as Wine shows it), the system drive C: lives under the root and other drive letters are links
// in the drive table. Both separators are accepted. "." and ".." are resolved by text, as the
// platform does, so a path can never climb out of its drive's folder.
#include "files/drive_table.h"
#include "internal.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_drive_prefix(std::string_view p) {
  return p.size() >= 2 && isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// The names of a path below its root with "." dropped and ".." applied: a rooted path never goes
// above its root, a relative one keeps its leading "..".
// Host paths separate with '/' only; platform paths with either.
std::vector<std::string_view> components(std::string_view path, bool rooted, bool host = false) {
  auto sep = [host](char c) { return host ? c == '/' : is_sep(c); };
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && sep(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !sep(path[i])) ++i;
    std::string_view name = path.substr(start, i - start);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;
    }
    parts.push_back(name);
  }
  return parts;
}

std::string join(const std::vector<std::string_view> &parts, char sep) {
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += sep;
    out += part;
  }
  return out;
}

bool ends_with_sep(std::string_view p) { return !p.empty() && is_sep(p.back()); }

std::optional<std::string> to_host(std::string_view p) {
  // The Win32 file namespace prefix "\\?\X:\..." names the same file.
  bool prefixed = p.size() >= 4 && is_sep(p[0]) && is_sep(p[1]) && p[2] == '?' && is_sep(p[3]);
  if (prefixed) p.remove_prefix(4);
  // The device namespace ("\\.\...") and UNC paths are not files of this machine.
  if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) return std::nullopt;
  if (prefixed && p.size() >= 4 && strncasecmp(p.data(), "UNC", 3) == 0 && is_sep(p[3])) return std::nullopt;
  bool trailing = ends_with_sep(p);
  std::string base;
  bool rooted = false;
  if (is_drive_prefix(p)) {
    std::optional<std::string> folder = compat::drive_folder(p[0]);
    if (!folder) return std::nullopt;
    base = *folder;
    p.remove_prefix(2);
    // "X:name" counts from the drive's root: there is no per-drive current folder here.
    rooted = true;
  } else if (!p.empty() && is_sep(p[0])) {
    // A rooted path without a drive is on the host's drive.
    rooted = true;
  }
  std::string joined = join(components(p, rooted), '/');
  if (rooted) {
    std::string out = base + "/" + joined;
    if (trailing && !joined.empty()) out += '/';
    return out;
  }
  if (joined.empty()) return std::string(".");
  if (trailing) joined += '/';
  return joined;
}

// The drive whose folder holds a host path: Z: when no other does.
struct drive_match {
  char letter = 'Z';
  size_t length = 0;  // of the folder prefix in the path
};

bool folder_holds(const std::string &folder, const std::string &path) {
  if (folder.empty()) return false;
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// A drive's folder is compared as written and with its links resolved, as the host may give
// either form (getcwd gives the resolved one).
drive_match find_drive(const std::string &path) {
  drive_match best;
  for (const compat::mapped_drive &drive : compat::mapped_drives()) {
    std::string folders[2] = {compat::lexically_normal(drive.folder), {}};
    char resolved[PATH_MAX];
    if (realpath(drive.folder.c_str(), resolved) && folders[0] != resolved) folders[1] = resolved;
    for (const std::string &folder : folders) {
      if (folder_holds(folder, path) && folder.size() > best.length) best = {drive.letter, folder.size()};
    }
  }
  return best;
}

std::string to_platform(const std::string &host) {
  if (host.empty()) return {};
  bool trailing = host.back() == '/';
  if (host[0] != '/') {
    std::string joined = join(components(host, false, true), '\\');
    if (joined.empty()) return ".";
    if (trailing) joined += '\\';
    return joined;
  }
  std::string path = compat::lexically_normal(host);
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  drive_match drive = find_drive(path);
  std::string rest = path == "/" ? std::string() : path.substr(drive.length);
  std::string out = std::string(1, drive.letter) + ":";
  for (char c : rest) out += c == '/' ? '\\' : c;
  if (out.size() == 2)
    out += '\\';
  else if (trailing)
    out += '\\';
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
  return copy_out(to_host(platform_path).value_or(std::string()), out, capacity);
}

extern "C" size_t compat_platform_path(const char *host_path, char *out, size_t capacity) {
  if (!host_path || !*host_path) return 0;
  return copy_out(to_platform(host_path), out, capacity);
}

namespace compat {

std::string host_path(const std::string &path) {
  return path.empty() ? std::string() : to_host(path).value_or(std::string());
}

std::string platform_path(const std::string &host) { return to_platform(host); }

std::string lexically_normal(const std::string &host_path) {
  if (host_path.empty()) return {};
  bool rooted = host_path[0] == '/';
  std::string joined = join(components(host_path, rooted, true), '/');
  bool trailing = host_path.back() == '/';
  if (rooted) return "/" + joined + (trailing && !joined.empty() ? "/" : "");
  if (joined.empty()) return ".";
  return trailing ? joined + "/" : joined;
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
