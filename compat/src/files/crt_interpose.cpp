// The standard C file functions, put in front of the C library's so that the suite's platform
// code can pass platform paths to them. Only paths in the platform's form are mapped; any other
// path goes to the C library unchanged, which keeps third-party libraries (that share these
// symbols in the process) working as before. With a sanitizer's interceptors in front of ours
// the chain is sanitizer -> here -> C library, as each one forwards to the next definition.
#include "files/crt_paths.h"
#include "internal.h"

#include <dlfcn.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace {

// The next definition of a symbol after this library; the C library's own when there is none
// (for instance when compat itself was loaded after it).
template <typename Fn>
Fn next_definition(const char *name, Fn self) {
  void *found = dlsym(RTLD_NEXT, name);
  if (!found || found == reinterpret_cast<void *>(self)) {
    void *libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    found = libc ? dlsym(libc, name) : nullptr;
  }
  return reinterpret_cast<Fn>(found);
}

using fopen_fn = FILE *(*)(const char *, const char *);
using freopen_fn = FILE *(*)(const char *, const char *, FILE *);
using remove_fn = int (*)(const char *);
using rename_fn = int (*)(const char *, const char *);

FILE *open_mapped(fopen_fn real, const char *path, const char *mode) {
  if (!real) {
    errno = ENOSYS;
    return nullptr;
  }
  std::string storage;
  const char *host = compat::crt_host_path(path, storage);
  return host ? real(host, mode) : nullptr;
}

FILE *reopen_mapped(freopen_fn real, const char *path, const char *mode, FILE *stream) {
  if (!real) {
    errno = ENOSYS;
    return nullptr;
  }
  // A NULL path changes the mode of the open stream.
  if (!path) return real(path, mode, stream);
  std::string storage;
  const char *host = compat::crt_host_path(path, storage);
  if (!host) {
    if (stream) fclose(stream);
    return nullptr;
  }
  return real(host, mode, stream);
}

}  // namespace

namespace compat {

bool is_platform_form(const char *path) {
  if (!path) return false;
  if (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return true;
  for (const char *p = path; *p; ++p) {
    if (*p == '\\') return true;
  }
  return false;
}

const char *crt_host_path(const char *path, std::string &storage) {
  if (!is_platform_form(path)) return path;
  storage = host_path(path);
  if (storage.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  return storage.c_str();
}

}  // namespace compat

extern "C" FILE *fopen(const char *__restrict path, const char *__restrict mode) {
  static const fopen_fn real = next_definition("fopen", &fopen);
  return open_mapped(real, path, mode);
}

extern "C" FILE *fopen64(const char *__restrict path, const char *__restrict mode) {
  static const fopen_fn real = next_definition("fopen64", &fopen64);
  return open_mapped(real, path, mode);
}

extern "C" FILE *freopen(const char *__restrict path, const char *__restrict mode, FILE *__restrict stream) {
  static const freopen_fn real = next_definition("freopen", &freopen);
  return reopen_mapped(real, path, mode, stream);
}

extern "C" FILE *freopen64(const char *__restrict path, const char *__restrict mode, FILE *__restrict stream) {
  static const freopen_fn real = next_definition("freopen64", &freopen64);
  return reopen_mapped(real, path, mode, stream);
}

extern "C" int remove(const char *path) noexcept {
  static const remove_fn real = next_definition("remove", &remove);
  std::string storage;
  const char *host = compat::crt_host_path(path, storage);
  if (!host) return -1;
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(host);
}

extern "C" int rename(const char *from, const char *to) noexcept {
  static const rename_fn real = next_definition("rename", &rename);
  std::string from_storage, to_storage;
  const char *host_from = compat::crt_host_path(from, from_storage);
  const char *host_to = host_from ? compat::crt_host_path(to, to_storage) : nullptr;
  if (!host_to) return -1;
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(host_from, host_to);
}
