// Named kernel objects as locked files under the machine root.
#include "kernel/sync_named.h"

#include <mbedtls/sha256.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>

namespace compat {

namespace {

// The longest suffix an object kind puts after its file name (a mutex's ".owner").
constexpr size_t longest_suffix = 6;

// The file name of an object whose readable name would not fit: '~' (which no readable name
// holds) and the SHA-256 of the name in hex, so different names keep different files.
std::string digest_name(const std::string &name) {
  unsigned char digest[32];
  mbedtls_sha256_ret(reinterpret_cast<const unsigned char *>(name.data()), name.size(), digest, 0);
  std::string hex = "~";
  for (unsigned char byte : digest) {
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

}  // namespace

object_name ansi_object_name(const char *name) {
  object_name out;
  out.text = name;
  out.length = out.text.size();
  return out;
}

object_name wide_object_name(const char16_t *name) {
  object_name out;
  out.length = std::char_traits<char16_t>::length(name);
  out.text = narrow(name, out.length);
  return out;
}

std::string named_object_file(const char *kind, const object_name &name) {
  std::string space = "local";
  std::string rest = name.text;
  if (rest.rfind("Local\\", 0) == 0) {
    rest = rest.substr(6);
  } else if (rest.rfind("Global\\", 0) == 0) {
    space = "global";
    rest = rest.substr(7);
  }
  // The limit counts the whole name, its namespace too, in the caller's units.
  if (rest.empty() || name.length > MAX_PATH) {
    SetLastError(rest.empty() ? ERROR_INVALID_NAME : 206 /* ERROR_FILENAME_EXCED_RANGE */);
    return {};
  }
  // Names are case-sensitive, so only characters that are unsafe in a file name are escaped.
  std::string escaped;
  for (unsigned char c : rest) {
    if (isalnum(c) || c == '.' || c == '_' || c == '-') {
      escaped += static_cast<char>(c);
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      escaped += hex;
    }
  }
  // Short names stay readable; a name whose file name (with its suffixes) would pass the file
  // system's limit is named by its digest instead.
  std::string file = std::string(kind) + "." + space + ".";
  file += file.size() + escaped.size() + longest_suffix <= NAME_MAX ? escaped : digest_name(rest);
  std::string folder = std::string(compat_root()) + "/objects";
  mkdir(folder.c_str(), 0700);
  return folder + "/" + file;
}

named_lock::named_lock(const std::string &object_path) {
  std::string lock_path = host_dirname(object_path) + "/.lock";
  fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

named_lock::~named_lock() {
  if (fd_ >= 0) close(fd_);
}

bool named_is_held(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

void drop_named(named_hold &hold, const char *const *suffixes) {
  if (hold.fd < 0) return;
  if (hold.path.empty()) {
    // An unnamed object has no file and no folder to lock.
    close(hold.fd);
    hold.fd = -1;
    return;
  }
  named_lock guard(hold.path);
  close(hold.fd);
  hold.fd = -1;
  if (!named_is_held(hold.path)) {
    unlink(hold.path.c_str());
    for (; suffixes && *suffixes; ++suffixes) unlink((hold.path + *suffixes).c_str());
  }
}

}  // namespace compat
