// _splitpath: a path's drive, folder, base name and extension, either separator.
#include "internal.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// Cuts a part that is too long to capacity - 1 characters, so the terminator has room. A NULL out
// means the caller does not want that part.
void put(char *out, size_t capacity, std::string_view part) {
  if (!out) return;
  size_t n = part.size() < capacity ? part.size() : capacity - 1;
  if (n) memcpy(out, part.data(), n);
  out[n] = '\0';
}

}  // namespace

extern "C" void _splitpath(const char *path, char *drive, char *dir, char *fname, char *ext) {
  // A NULL path sets errno and then goes on as an empty one, so each buffer given still ends up as
  // an empty string.
  if (!path) {
    errno = EINVAL;
    path = "";
  }
  std::string_view rest(path);
  std::string_view drive_part;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive_part = rest.substr(0, 2);
    rest.remove_prefix(2);
  }
  size_t last_sep = rest.find_last_of("\\/");
  std::string_view dir_part = last_sep == std::string_view::npos ? std::string_view() : rest.substr(0, last_sep + 1);
  std::string_view name = last_sep == std::string_view::npos ? rest : rest.substr(last_sep + 1);
  // The dot is searched in the name alone: "C:\a.b\c.tar.gz" gives "C:", "\a.b\", "c.tar" and
  // ".gz".
  size_t dot = name.rfind('.');
  std::string_view ext_part = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  std::string_view fname_part = name.substr(0, dot == std::string_view::npos ? name.size() : dot);
  put(drive, _MAX_DRIVE, drive_part);
  put(dir, _MAX_DIR, dir_part);
  put(fname, _MAX_FNAME, fname_part);
  put(ext, _MAX_EXT, ext_part);
}
