// Whole-file and folder calls: delete, copy, move, folders, attributes and folder listings.
#include "files/files_objects.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace compat {
// Serves file and folder calls by turning each platform path into a host path and then making
// POSIX calls on it. The A and W entry points share the same helpers; the W forms first narrow
// their text. Failures go to the last error, where a missing file is told apart from a missing
// folder. A search reads its folder once into a find_object behind a handle, and later calls step
// through that list until the handle is closed.
bool open_without_delete_share(const std::string &host);
}

namespace {

// The host path of a platform path; "" after SetLastError(ERROR_PATH_NOT_FOUND).
std::string host_of(const char *name) {
  // Null and empty names end here too, as does a path that has no host form, such as one on an
  // unmapped drive.
  std::string host = name && *name ? compat::host_path(name) : std::string();
  if (host.empty()) SetLastError(ERROR_PATH_NOT_FOUND);
  return host;
}

bool parent_exists(const std::string &host) {
  struct stat st {};
  return stat(compat::host_dirname(host).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits ENOENT in two: for "/a/b/c.txt" a missing "/a/b" gives ERROR_PATH_NOT_FOUND, while a
// missing "c.txt" alone takes the ordinary mapping. The error comes in by value because the stat
// in parent_exists may overwrite errno.
void set_missing_error(int err, const std::string &host) {
  if (err == ENOENT && !parent_exists(host)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
  } else {
    compat::set_last_error_from_errno(err);
  }
}

// Only the owner's write bit decides read-only. A file ".profile" with mode 0444 gets ARCHIVE,
// READONLY and HIDDEN. "." and ".." are exempt from hidden because listings include them.
DWORD attributes_of(const struct stat &st, const std::string &name) {
  DWORD out = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) out |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") out |= FILE_ATTRIBUTE_HIDDEN;
  return out;
}

std::string base_name(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies the bytes and permission bits of a regular file; false after SetLastError.
bool copy_file(const std::string &from, const std::string &to, bool fail_if_exists) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    set_missing_error(errno, from);
    return false;
  }
  struct stat st {};
  fstat(in, &st);
  // Opening a folder read-only succeeds on the host, so it must be refused here, before the target
  // is created or emptied.
  if (S_ISDIR(st.st_mode)) {
    close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // O_EXCL makes the existence test and the creation one step. The mode counts only for a newly
  // created file and is cut by the umask: 0666 under umask 022 gives 0644.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC), st.st_mode & 0777);
  if (out < 0) {
    // Saved first, since close may change errno.
    int err = errno;
    close(in);
    if (err == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else {
      set_missing_error(err, to);
    }
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // write may take less than asked: if 40000 of 65536 bytes go out, the next round sends the
    // remaining 25536 from buffer + 40000.
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        ok = false;
      else
        done += w;
    }
    if (!ok) break;
  }
  int err = errno;
  close(in);
  close(out);
  if (!ok) compat::set_last_error_from_errno(err);
  return ok;
}

BOOL delete_file(const char *name) {
  std::string host = host_of(name);
  if (host.empty()) return FALSE;
  struct stat st {};
  // lstat looks at a link itself, so a link to a folder, or to nothing, can be deleted like a
  // file.
  if (lstat(host.c_str(), &st) != 0) {
    set_missing_error(errno, host);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The host would unlink a file that is still open, so the sharing rule has to be enforced before
  // unlink.
  if (compat::open_without_delete_share(host)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (unlink(host.c_str()) != 0) {
    compat::set_last_error_from_errno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL create_directory(const char *name) {
  std::string host = host_of(name);
  if (host.empty()) return FALSE;
  // Makes one level only; a missing parent is reported as ERROR_PATH_NOT_FOUND.
  if (mkdir(host.c_str(), compat::ordinary_folder_mode) != 0) {
    set_missing_error(errno, host);
    return FALSE;
  }
  return TRUE;
}

DWORD file_attributes(const char *name) {
  std::string host = host_of(name);
  if (host.empty()) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  // Follows links: type and read-only come from the link's target, while hidden comes from the
  // name given.
  if (stat(host.c_str(), &st) != 0) {
    set_missing_error(errno, host);
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributes_of(st, base_name(host));
}

// A folder listing taken when the search starts.
class find_object : public compat::kernel_object {
 public:
  find_object() : kernel_object(compat::object_kind::find) {}
  std::vector<WIN32_FIND_DATAA> entries;
  // Index of the entry to hand out next; equal to entries.size() once the search is used up.
  size_t next = 0;
};

FILETIME file_time(const timespec &t) {
  // 100-nanosecond intervals since 1601-01-01.
  uint64_t ticks =
      (static_cast<uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull + static_cast<uint64_t>(t.tv_nsec) / 100;
  // The Unix epoch gives 116444736000000000 ticks, split into high 0x019DB1DE and low 0xD53E8000.
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The platform's wildcard match: '*' and '?', letter case ignored, and "*.*" matches every name.
bool matches(const std::string &pattern, const std::string &name) {
  // fnmatch would demand a real dot for "*.*" and so miss "README".
  if (pattern == "*" || pattern == "*.*") return true;
  return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

}  // namespace

extern "C" BOOL WINAPI DeleteFileA(LPCSTR name) { return delete_file(name); }
extern "C" BOOL WINAPI DeleteFileW(LPCWSTR name) {
  // Null skips narrow and still ends in ERROR_PATH_NOT_FOUND through host_of.
  if (!name) return delete_file(nullptr);
  return delete_file(compat::narrow(name).c_str());
}

extern "C" BOOL WINAPI CopyFileA(LPCSTR existing, LPCSTR target, BOOL fail_if_exists) {
  std::string from = host_of(existing), to = host_of(target);
  if (from.empty() || to.empty()) return FALSE;
  return copy_file(from, to, fail_if_exists != FALSE) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
  if (!target || (flags & MOVEFILE_DELAY_UNTIL_REBOOT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string from = host_of(existing), to = host_of(target);
  if (from.empty() || to.empty()) return FALSE;
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) {
    set_missing_error(errno, from);
    return FALSE;
  }
  struct stat existing_target {};
  // rename replaces an existing file silently, so a target that may not be replaced has to be
  // caught first.
  if (lstat(to.c_str(), &existing_target) == 0 && !(flags & MOVEFILE_REPLACE_EXISTING)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (rename(from.c_str(), to.c_str()) == 0) return TRUE;
  // rename cannot cross file systems. With the caller's leave a non-folder is copied instead, and
  // the source is unlinked only after the copy succeeded.
  if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(st.st_mode)) {
    if (!copy_file(from, to, false)) return FALSE;
    unlink(from.c_str());
    return TRUE;
  }
  if (errno == EXDEV) {
    SetLastError(17);  // ERROR_NOT_SAME_DEVICE
  } else {
    // The source was found above, so ENOENT is judged by the target's parent.
    set_missing_error(errno, to);
  }
  return FALSE;
}

extern "C" BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) { return create_directory(name); }
extern "C" BOOL WINAPI CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  if (!name) return create_directory(nullptr);
  return create_directory(compat::narrow(name).c_str());
}

extern "C" BOOL WINAPI RemoveDirectoryA(LPCSTR name) {
  std::string host = host_of(name);
  if (host.empty()) return FALSE;
  if (rmdir(host.c_str()) != 0) {
    int err = errno;
    // POSIX lets rmdir report a folder with contents by either code.
    if (err == ENOTEMPTY || err == EEXIST) {
      SetLastError(145);  // ERROR_DIR_NOT_EMPTY
    } else if (err == ENOTDIR) {
      SetLastError(ERROR_DIRECTORY);
    } else {
      set_missing_error(err, host);
    }
    return FALSE;
  }
  return TRUE;
}

extern "C" DWORD WINAPI GetFileAttributesA(LPCSTR name) { return file_attributes(name); }
extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR name) {
  if (!name) return file_attributes(nullptr);
  return file_attributes(compat::narrow(name).c_str());
}

extern "C" HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  std::string host = host_of(pattern);
  if (host.empty()) return INVALID_HANDLE_VALUE;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string folder = compat::host_dirname(host), wanted = base_name(host);
  // A pattern ending in a separator, such as "C:\dir\", leaves no name to match.
  if (wanted.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR *dir = opendir(folder.c_str());
  if (!dir) {
    SetLastError(errno == ENOTDIR || errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<find_object>();
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    // cFileName holds MAX_PATH characters with the NUL, so this limit keeps the memcpy below in
    // bounds.
    if (name.size() >= MAX_PATH || !matches(wanted, name)) continue;
    struct stat st {};
    // Skips dangling links and entries that vanished since readdir returned them.
    if (stat((folder + "/" + name).c_str(), &st) != 0) continue;
    WIN32_FIND_DATAA item{};
    item.dwFileAttributes = attributes_of(st, name);
    item.ftCreationTime = file_time(st.st_ctim);
    item.ftLastAccessTime = file_time(st.st_atim);
    item.ftLastWriteTime = file_time(st.st_mtim);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    // A 5 GiB file gives high 1 and low 0x40000000.
    item.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    item.nFileSizeLow = static_cast<DWORD>(size);
    memcpy(item.cFileName, name.c_str(), name.size() + 1);
    find->entries.push_back(item);
  }
  closedir(dir);
  // A stable order, as the platform's file system lists by name.
  std::sort(find->entries.begin(), find->entries.end(), [](const WIN32_FIND_DATAA &a, const WIN32_FIND_DATAA &b) {
    return strcasecmp(a.cFileName, b.cFileName) < 0;
  });
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = find->entries[find->next++];
  SetLastError(ERROR_SUCCESS);
  return compat::insert_handle(find);
}

extern "C" BOOL WINAPI FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
  auto find = compat::lookup_handle_as<find_object>(handle, compat::object_kind::find);
  if (!find) return FALSE;
  // Checked before next moves, so a call without a buffer loses no entry.
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (find->next >= find->entries.size()) {
    SetLastError(18);  // ERROR_NO_MORE_FILES
    return FALSE;
  }
  *data = find->entries[find->next++];
  return TRUE;
}

extern "C" BOOL WINAPI FindClose(HANDLE handle) {
  const compat::object_kind kind = compat::object_kind::find;
  return compat::remove_handle(handle, &kind) ? TRUE : FALSE;
}
