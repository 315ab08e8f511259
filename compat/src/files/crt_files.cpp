// The Microsoft C runtime's file and folder functions, on platform paths.
#include "internal.h"

#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Any path these functions get is the platform's: map it, whatever its form.
const char *host_or_fail(const char *path, std::string &storage) {
  if (!path) {
    errno = EINVAL;
    return nullptr;
  }
  storage = compat::host_path(path);
  if (storage.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  return storage.c_str();
}

// The run time reports a missing folder on the way as a missing file.
int failed() {
  if (errno == ENOTDIR) errno = ENOENT;
  return -1;
}

}  // namespace

extern "C" int _access(const char *path, int mode) {
  if (mode & ~6) {
    errno = EINVAL;
    return -1;
  }
  std::string storage;
  const char *host = host_or_fail(path, storage);
  if (!host) return -1;
  int wanted = (mode & 2 ? W_OK : 0) | (mode & 4 ? R_OK : 0);
  return access(host, wanted ? wanted : F_OK) == 0 ? 0 : failed();
}

extern "C" int _mkdir(const char *path) {
  std::string storage;
  const char *host = host_or_fail(path, storage);
  if (!host) return -1;
  return mkdir(host, compat::ordinary_folder_mode) == 0 ? 0 : failed();
}

extern "C" errno_t fopen_s(FILE **file, const char *path, const char *mode) {
  if (!file) return EINVAL;
  *file = nullptr;
  if (!path || !mode) return EINVAL;
  // Through the standard name, so the platform path is mapped the same way as by fopen.
  *file = fopen(path, mode);
  return *file ? 0 : errno;
}

extern "C" int _fseeki64(FILE *file, long long offset, int origin) {
  if (!file) {
    errno = EINVAL;
    return -1;
  }
  return fseeko(file, static_cast<off_t>(offset), origin);
}

extern "C" long long _ftelli64(FILE *file) {
  if (!file) {
    errno = EINVAL;
    return -1;
  }
  return ftello(file);
}
