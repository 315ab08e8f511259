// Files: CreateFile and the calls on an open file. Share modes are enforced between the handles
// of this process (the host keeps no such rule between processes).
#include "files/files_objects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Identifies a file by device and inode rather than by path, so handles opened through different
// names of one file meet in the same share check.
struct file_id {
  dev_t device;
  ino_t inode;
  bool operator<(const file_id &other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

std::mutex open_files_lock;
// Open file objects by file, guarded by open_files_lock. The pointers do not own: open_file adds
// them and the file_object destructor takes them out. The table is never destroyed, so an object
// released while the process exits can still reach it.
std::map<file_id, std::vector<const compat::file_object *>> &open_files() {
  static auto *table = new std::map<file_id, std::vector<const compat::file_object *>>;
  return *table;
}

file_id id_of(int fd) {
  struct stat st {};
  fstat(fd, &st);
  return file_id{st.st_dev, st.st_ino};
}

// Checks both directions: the new access against what the open handle shares, and the open
// handle's access against what the new one shares. If a reader shares FILE_SHARE_READ, a second
// reader with share 0 still fails, on the third test. The access must have gone through granted
// first, as only the two generic bits are tested.
bool conflicts(DWORD access, DWORD share, const compat::file_object &open) {
  bool reads = access & GENERIC_READ, writes = access & GENERIC_WRITE;
  return (reads && !(open.share() & FILE_SHARE_READ)) || (writes && !(open.share() & FILE_SHARE_WRITE)) ||
         (open.can_read() && !(share & FILE_SHARE_READ)) || (open.can_write() && !(share & FILE_SHARE_WRITE));
}

// Access rights the caller asked for, as read/write.
DWORD granted(DWORD access) {
  DWORD out = 0;
  if (access & (GENERIC_READ | GENERIC_ALL | 0x0001 /* FILE_READ_DATA */)) out |= GENERIC_READ;
  if (access & (GENERIC_WRITE | GENERIC_ALL | 0x0002 /* FILE_WRITE_DATA */ | 0x0004 /* FILE_APPEND_DATA */))
    out |= GENERIC_WRITE;
  return out;
}

bool parent_exists(const std::string &host) {
  struct stat st {};
  return stat(compat::host_dirname(host).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The host reports ENOENT both for a missing file and for a missing folder on the way, while Win32
// callers expect two codes. For "/a/b/c", a missing "/a/b" gives ERROR_PATH_NOT_FOUND.
void set_open_error(int err, const std::string &host) {
  if (err == ENOENT && !parent_exists(host)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
  } else {
    compat::set_last_error_from_errno(err);
  }
}

// Shared by both CreateFile forms. Device names are tried first, then the path is mapped, opened,
// checked against this process's other handles, emptied if asked, and registered. Each failure
// sets the last error and returns INVALID_HANDLE_VALUE; after the descriptor is open, each such
// path must also close it.
HANDLE open_file(const std::string &name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (name.empty() || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(name.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  DWORD rights = granted(access);
  if (compat::is_device_syntax(name.c_str())) {
    DWORD error = ERROR_SUCCESS;
    bool served = false;
    auto device = compat::open_device(name, access, share, error, served);
    if (device) {
      HANDLE handle = compat::insert_handle(std::make_shared<compat::device_object>(std::move(device)));
      SetLastError(ERROR_SUCCESS);
      return handle;
    }
    // "\\?\X:\..." is the file namespace; anything else is a device no one serves.
    bool file_namespace =
        name[2] == '?' && name.size() > 5 && isalpha(static_cast<unsigned char>(name[4])) && name[5] == ':';
    // A name that a device has claimed ends here with that device's error. Only an unclaimed
    // "\\?\X:" name goes on to be opened as a file.
    if (served || !file_namespace) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  // Refused before anything is opened; the emptying below relies on a writable descriptor for this
  // disposition.
  if (disposition == TRUNCATE_EXISTING && !(rights & GENERIC_WRITE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string host = compat::host_path(name);
  if (host.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A request with neither right still needs a descriptor, so it opens read-only; rights stays 0
  // for the share check.
  int mode = (rights & GENERIC_READ) && (rights & GENERIC_WRITE) ? O_RDWR
             : (rights & GENERIC_WRITE)                          ? O_WRONLY
                                                                 : O_RDONLY;
  mode |= O_CLOEXEC;
  bool existed = true;
  int fd = -1;
  switch (disposition) {
    case CREATE_NEW:
      // O_EXCL makes the existence test and the creation one step, so of two callers racing for
      // the name only one succeeds.
      fd = open(host.c_str(), mode | O_CREAT | O_EXCL, 0644);
      existed = false;
      if (fd < 0 && errno == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING: fd = open(host.c_str(), mode); break;
    default:  // CREATE_ALWAYS, OPEN_ALWAYS: tell whether it was there
      // Opening and exclusive creation alternate because the file can appear or vanish between the
      // two calls. For a missing file, open fails with ENOENT, the creation succeeds and existed
      // becomes false. If another process creates it first, EEXIST leaves existed true and the
      // next round opens that file. Eight rounds bound the loop.
      for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        fd = open(host.c_str(), mode);
        if (fd >= 0 || errno != ENOENT) break;
        fd = open(host.c_str(), mode | O_CREAT | O_EXCL, 0644);
        existed = fd < 0;  // EEXIST: made by someone else meanwhile, open it again
        if (fd < 0 && errno != EEXIST) break;
      }
      break;
  }
  if (fd < 0) {
    set_open_error(errno, host);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  fstat(fd, &st);
  // The host lets a folder be opened read-only like a file, so it has to be turned away here
  // unless the caller asked for a folder with the backup flag.
  if (S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  std::shared_ptr<compat::file_object> file;
  {
    // Held from the share check until the new object is listed; otherwise two threads could both
    // pass the check and end up with conflicting handles.
    std::lock_guard<std::mutex> guard(open_files_lock);
    auto &others = open_files()[file_id{st.st_dev, st.st_ino}];
    for (const compat::file_object *other : others) {
      if (conflicts(rights, share, *other)) {
        close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
      }
    }
    // Emptied only once the share check passed: a refused open must not touch the file.
    bool empties = (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && existed;
    // A handle opened for reading only still overwrites with CREATE_ALWAYS.
    if (empties && ((rights & GENERIC_WRITE) ? ftruncate(fd, 0) : truncate(host.c_str(), 0)) != 0) {
      // errno is saved first because close may change it.
      int err = errno;
      close(fd);
      compat::set_last_error_from_errno(err);
      return INVALID_HANDLE_VALUE;
    }
    // From here the object owns the descriptor and closes it in its destructor. The path is stored
    // only for delete-on-close; an empty one means that nothing is deleted.
    file = std::make_shared<compat::file_object>(fd, rights, share,
                                                 (flags & FILE_FLAG_DELETE_ON_CLOSE) ? host : std::string());
    others.push_back(file.get());
  }
  // Done after the lock is released. The file_object destructor takes the same non-recursive
  // mutex, so the last reference to an object must not be dropped while it is held.
  HANDLE handle = compat::insert_handle(file);
  bool reports_existing = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  // The call succeeds in both cases; the last error is how a caller of CREATE_ALWAYS or
  // OPEN_ALWAYS learns that the file was already there.
  SetLastError(reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

std::shared_ptr<compat::file_object> file_of(HANDLE handle) {
  return compat::lookup_handle_as<compat::file_object>(handle, compat::object_kind::file);
}

// Moves the file pointer; false after SetLastError.
bool seek(HANDLE handle, int64_t distance, DWORD method, int64_t *position) {
  auto file = file_of(handle);
  if (!file) return false;
  if (method > FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  int64_t base = 0;
  // The position lives in the host descriptor, the same one that ReadFile and WriteFile advance,
  // so no copy of it is kept here.
  if (method == FILE_CURRENT) base = lseek(file->fd(), 0, SEEK_CUR);
  if (method == FILE_END) {
    struct stat st {};
    fstat(file->fd(), &st);
    base = st.st_size;
  }
  int64_t target = base + distance;
  // A target before the start is refused and leaves the pointer where it was. A target past the
  // end is allowed and does not change the file's size.
  if (target < 0) {
    SetLastError(131);  // ERROR_NEGATIVE_SEEK
    return false;
  }
  if (lseek(file->fd(), target, SEEK_SET) < 0) {
    compat::set_last_error_from_errno(errno);
    return false;
  }
  if (position) *position = target;
  // Cleared on success because SetFilePointer can return a low word equal to
  // INVALID_SET_FILE_POINTER; the caller then has to look at the last error.
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Writes size only on success. The last error is not cleared, so GetFileSize does that itself.
bool size_of(HANDLE handle, uint64_t &size) {
  auto file = file_of(handle);
  if (!file) return false;
  struct stat st {};
  if (fstat(file->fd(), &st) != 0) {
    compat::set_last_error_from_errno(errno);
    return false;
  }
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

}  // namespace

namespace compat {

// Takes ownership of fd. Listing the object in open_files is left to open_file, which already
// holds the lock.
file_object::file_object(int fd, DWORD access, DWORD share, std::string delete_on_close)
    : kernel_object(object_kind::file),
      fd_(fd),
      access_(access),
      share_(share),
      delete_on_close_(std::move(delete_on_close)) {}

file_object::~file_object() {
  {
    std::lock_guard<std::mutex> guard(open_files_lock);
    // The key is read from the descriptor, so it is found even if the file was renamed or unlinked
    // meanwhile. This has to come before close, after which fd_ no longer names the file.
    auto it = open_files().find(id_of(fd_));
    if (it != open_files().end()) {
      std::erase(it->second, this);
      // Dropping the empty entry keeps the table limited to files that are open.
      if (it->second.empty()) open_files().erase(it);
    }
  }
  if (!delete_on_close_.empty()) unlink(delete_on_close_.c_str());
  close(fd_);
}

// Whether some open handle of this process keeps others from deleting the file.
bool open_without_delete_share(const std::string &host) {
  struct stat st {};
  // A path that cannot be examined has no handle to blame, so the answer is false and the caller's
  // own operation meets the error.
  if (stat(host.c_str(), &st) != 0) return false;
  std::lock_guard<std::mutex> guard(open_files_lock);
  auto it = open_files().find(file_id{st.st_dev, st.st_ino});
  if (it == open_files().end()) return false;
  for (const file_object *file : it->second) {
    if (!(file->share() & FILE_SHARE_DELETE)) return true;
  }
  return false;
}

}  // namespace compat

extern "C" HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                                     DWORD flags, HANDLE) {
  // A NULL name becomes an empty one, which open_file refuses with ERROR_PATH_NOT_FOUND. The
  // security attributes and the template handle are ignored.
  return open_file(name ? name : "", access, share, disposition, flags);
}

extern "C" HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                                     DWORD flags, HANDLE) {
  return open_file(name ? compat::narrow(name) : std::string(), access, share, disposition, flags);
}

extern "C" BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD to_read, LPDWORD read_count,
                                LPOVERLAPPED overlapped) {
  // Zeroed before any check, so a caller that ignores the result does not use a stale count.
  if (read_count) *read_count = 0;
  auto object = compat::lookup_handle(handle);
  if (!object) return FALSE;
  // Only synchronous calls are served. A NULL buffer is accepted when no bytes are asked for.
  if (overlapped || (!buffer && to_read)) {
    SetLastError(overlapped ? ERROR_INVALID_PARAMETER : ERROR_NOACCESS);
    return FALSE;
  }
  if (object->kind() == compat::object_kind::device) {
    DWORD done = 0;
    bool ok = std::static_pointer_cast<compat::device_object>(object)->device->read(buffer, to_read, &done);
    // The device's count is passed on even when the read failed.
    if (read_count) *read_count = done;
    return ok ? TRUE : FALSE;
  }
  if (object->kind() != compat::object_kind::file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto file = std::static_pointer_cast<compat::file_object>(object);
  if (!file->can_read()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  size_t total = 0;
  auto *out = static_cast<char *>(buffer);
  // The host may return fewer bytes than asked, so reading goes on until the request is met or the
  // file ends. Asking for 10 bytes with 4 left reads 4, then 0, and returns TRUE with a count of
  // 4.
  while (total < to_read) {
    ssize_t n = read(file->fd(), out + total, to_read - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      compat::set_last_error_from_errno(errno);
      // Bytes read before the error are already in the buffer and the file pointer has moved past
      // them, so they are counted.
      if (read_count) *read_count = static_cast<DWORD>(total);
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with what there was
    total += static_cast<size_t>(n);
  }
  if (read_count) *read_count = static_cast<DWORD>(total);
  return TRUE;
}

extern "C" BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD to_write, LPDWORD written,
                                 LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  auto object = compat::lookup_handle(handle);
  if (!object) return FALSE;
  if (overlapped || (!buffer && to_write)) {
    SetLastError(overlapped ? ERROR_INVALID_PARAMETER : ERROR_NOACCESS);
    return FALSE;
  }
  if (object->kind() == compat::object_kind::device) {
    DWORD done = 0;
    bool ok = std::static_pointer_cast<compat::device_object>(object)->device->write(buffer, to_write, &done);
    if (written) *written = done;
    return ok ? TRUE : FALSE;
  }
  if (object->kind() != compat::object_kind::file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto file = std::static_pointer_cast<compat::file_object>(object);
  if (!file->can_write()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  size_t total = 0;
  const auto *in = static_cast<const char *>(buffer);
  // A host write may take only part of the data: if 6 of 10 bytes go out, the next round sends the
  // 4 from in + 6. A zero-length request skips the loop and succeeds without touching the file.
  while (total < to_write) {
    ssize_t n = write(file->fd(), in + total, to_write - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      compat::set_last_error_from_errno(errno);
      // Tells the caller how much reached the file before the error.
      if (written) *written = static_cast<DWORD>(total);
      return FALSE;
    }
    total += static_cast<size_t>(n);
  }
  if (written) *written = static_cast<DWORD>(total);
  return TRUE;
}

extern "C" DWORD WINAPI SetFilePointer(HANDLE handle, LONG distance, PLONG distance_high, DWORD method) {
  // With a high word, the two halves form one signed 64-bit distance, and the casts stop the low
  // half's sign from spilling into the high one: high -1 with low -16 gives -16. Without it,
  // distance is sign-extended by itself.
  int64_t move = distance_high
                     ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                                            static_cast<uint32_t>(distance))
                     : distance;
  int64_t position = 0;
  if (!seek(handle, move, method, &position)) return INVALID_SET_FILE_POINTER;
  // With a high word, position 0x140000000 comes back as high 1 and low 0x40000000. Without one,
  // the largest position that can be returned is 0xFFFFFFFE, as 0xFFFFFFFF is the failure value.
  if (distance_high) {
    *distance_high = static_cast<LONG>(position >> 32);
  } else if (position > 0xFFFFFFFELL) {
    // A position past 4 GiB cannot be told without the high word.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  return static_cast<DWORD>(position);
}

extern "C" BOOL WINAPI SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER new_position,
                                        DWORD method) {
  // The full 64-bit position goes out through new_position, so unlike SetFilePointer no value
  // doubles as a failure mark.
  int64_t position = 0;
  if (!seek(handle, distance.QuadPart, method, &position)) return FALSE;
  if (new_position) new_position->QuadPart = position;
  return TRUE;
}

extern "C" DWORD WINAPI GetFileSize(HANDLE handle, LPDWORD size_high) {
  uint64_t size = 0;
  if (!size_of(handle, size)) return INVALID_FILE_SIZE;
  if (size_high) *size_high = static_cast<DWORD>(size >> 32);
  // A low word of 0xFFFFFFFF equals INVALID_FILE_SIZE; a last error of ERROR_SUCCESS marks it as a
  // real size.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

extern "C" BOOL WINAPI GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  uint64_t value = 0;
  // The handle is checked before the size pointer, so a bad handle is the error reported when both
  // are wrong.
  if (!size_of(handle, value)) return FALSE;
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size->QuadPart = static_cast<LONGLONG>(value);
  return TRUE;
}

extern "C" BOOL WINAPI FlushFileBuffers(HANDLE handle) {
  auto file = file_of(handle);
  if (!file) return FALSE;
  // Flushing needs write access, though fsync itself would accept a read-only descriptor.
  if (!file->can_write()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (fsync(file->fd()) != 0) {
    compat::set_last_error_from_errno(errno);
    return FALSE;
  }
  return TRUE;
}
