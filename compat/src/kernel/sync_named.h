// Named kernel objects shared by the processes of one machine root. Each object is a file under
// "<root>/objects"; every process that holds the object keeps a shared flock on it, so the
// object exists exactly while some living process holds it (the kernel drops the locks of a
// process that dies). Creating, opening and dropping are serialised by an exclusive flock on
// "<root>/objects/.lock".
#pragma once
#include "internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace compat {

// An object's name as a caller gave it: its text (the bytes an A function was given, the UTF-8
// of a W function's name) and its length as that caller's API counts it: bytes for the A
// functions, UTF-16 units for the W functions. The object is named by the text alone, so A bytes
// that are the UTF-8 of a W name name that name's object.
struct object_name {
  std::string text;
  size_t length = 0;
};
object_name ansi_object_name(const char *name);
object_name wide_object_name(const char16_t *name);

// Splits "Local\name", "Global\name" or "name" into a file name for the object kind (the name
// itself, escaped, or its digest when that would not fit a file name); "" after SetLastError when
// the name cannot name an object (empty, or longer than MAX_PATH with its namespace).
std::string named_object_file(const char *kind, const object_name &name);

// The object's file held open with a shared lock.
struct named_hold {
  int fd = -1;
  bool existed = false;  // another holder had it already
  std::string path;      // host path of the object's file
};

enum class named_open { create, existing };

// Opens (and with named_open::create, creates) the object's file under the lock. A new object's
// file is emptied, and `fresh` is called with its fd before anyone else can open it. Returns
// fd -1 after SetLastError: ERROR_FILE_NOT_FOUND when an existing object was asked for and
// none exists.
template <class Fresh>
named_hold hold_named(const std::string &path, named_open how, bool writable, Fresh &&fresh);

// Gives up a hold; the object's files (path and path + each suffix) go when no one holds it.
void drop_named(named_hold &hold, const char *const *suffixes = nullptr);

// The lock that serialises named-object changes across processes, held for a scope.
class named_lock {
 public:
  explicit named_lock(const std::string &object_path);
  ~named_lock();
  named_lock(const named_lock &) = delete;
  named_lock &operator=(const named_lock &) = delete;

 private:
  int fd_;
};

// Under named_lock: is anyone else holding the file? A free stale file is reused.
bool named_is_held(const std::string &path);

// Implementation of hold_named.
template <class Fresh>
named_hold hold_named(const std::string &path, named_open how, bool writable, Fresh &&fresh) {
  named_hold hold;
  hold.path = path;
  named_lock guard(path);
  bool held = named_is_held(path);
  if (!held && how == named_open::existing) {
    unlink(path.c_str());
    SetLastError(ERROR_FILE_NOT_FOUND);
    return hold;
  }
  int fd = open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    set_last_error_from_errno(errno);
    return hold;
  }
  if (!held) {
    if (!fresh(fd)) {
      close(fd);
      unlink(path.c_str());
      return hold;
    }
  }
  flock(fd, LOCK_SH);
  hold.fd = fd;
  hold.existed = held;
  return hold;
}

}  // namespace compat
