// Sections backed by the page file. A named one is a file under the machine root, mapped
// shared by every process that holds it; it is emptied when it is created anew.
#include "kernel/handles.h"
#include "kernel/sync_named.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <map>

namespace {

constexpr uint64_t allocation_granularity = 65536;

// One section held open in this process, shared by its handles and views. Whichever of them goes
// last runs the destructor, which gives the hold back.
class mapping_object : public compat::kernel_object {
 public:
  mapping_object(compat::named_hold hold, uint64_t size)
      : kernel_object(compat::object_kind::mapping), hold_(std::move(hold)), size_(size) {}
  ~mapping_object() override { compat::drop_named(hold_); }
  int fd() const { return hold_.fd; }
  uint64_t size() const { return size_; }

 private:
  compat::named_hold hold_;
  uint64_t size_;
};

// A handle's view of a section: a handle opened for reading only maps for reading only.
class mapping_handle : public compat::kernel_object {
 public:
  // Handles to sections enter the handle table as this type. mapping_object reports the same kind,
  // and lookup_handle_as casts on the kind alone, so putting a bare mapping_object into the table
  // would make MapViewOfFile read the wrong type.
  mapping_handle(std::shared_ptr<mapping_object> section, bool writable)
      : kernel_object(compat::object_kind::mapping), section(std::move(section)), writable(writable) {}
  std::shared_ptr<mapping_object> section;
  bool writable;
};

struct view {
  size_t length;
  std::shared_ptr<mapping_object> section;  // a view keeps its section alive
};

// Guards both names() and views().
std::mutex state_lock;
// Weak entries let a section die with its last handle or view. Dead entries stay until a new named
// section is stored, which sweeps them out.
std::map<std::string, std::weak_ptr<mapping_object>> &names() {
  static auto *table = new std::map<std::string, std::weak_ptr<mapping_object>>;
  return *table;
}
// Keyed by the exact address mmap returned, so a pointer into the middle of a view is not found.
std::map<uintptr_t, view> &views() {
  static auto *table = new std::map<uintptr_t, view>;
  return *table;
}

std::shared_ptr<mapping_object> unnamed_section(uint64_t size) {
  int fd = memfd_create("compat-section", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // Read errno before close, which may overwrite it.
    compat::set_last_error_from_errno(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  compat::named_hold hold;
  hold.fd = fd;
  return std::make_shared<mapping_object>(std::move(hold), size);
}

HANDLE create_mapping(HANDLE file, DWORD protect, DWORD size_high, DWORD size_low, const compat::object_name *name) {
  if (file != INVALID_HANDLE_VALUE) {
    // Only page-file backed sections are offered; a file handle is checked so that a bad one
    // still fails as the platform fails it.
    if (!compat::lookup_handle(file)) return nullptr;
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // Drops the section flags above the low byte: 0x08000004 becomes 0x04, PAGE_READWRITE.
  DWORD page = protect & 0xFF;
  if (page != PAGE_READWRITE && page != PAGE_READONLY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // For example, high 1 and low 0x1000 give 0x100001000 bytes.
  uint64_t size = (static_cast<uint64_t>(size_high) << 32) | size_low;
  if (size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool writable = page == PAGE_READWRITE;
  bool existed = false;
  std::shared_ptr<mapping_object> section;
  if (!name) {
    section = unnamed_section(size);
    if (!section) return nullptr;
  } else {
    std::string path = compat::named_object_file("section", *name);
    if (path.empty()) return nullptr;
    // Held from the lookup until the new section is stored, so two threads creating the same name
    // end up sharing one section.
    std::lock_guard<std::mutex> guard(state_lock);
    section = names()[path].lock();
    existed = section != nullptr;
    if (!section) {
      compat::named_hold hold = compat::hold_named(path, compat::named_open::create, true, [&](int fd) {
        // Cutting to zero first discards old contents; growing again then yields zero-filled
        // bytes. A single ftruncate to the same size would keep the old data.
        if (ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0) return true;
        compat::set_last_error_from_errno(errno);
        return false;
      });
      if (hold.fd < 0) return nullptr;
      // The size comes from the file, not the request: joining a section of 8192 bytes while
      // asking for 4096 gives one of 8192.
      struct stat st {};
      fstat(hold.fd, &st);
      // Taken before hold is moved into the section on the next line.
      existed = hold.existed;
      section = std::make_shared<mapping_object>(std::move(hold), static_cast<uint64_t>(st.st_size));
      // Also removes the empty entry that names()[path] made during the lookup above.
      std::erase_if(names(), [](const auto &entry) { return entry.second.expired(); });
      names()[path] = section;
    }
  }
  HANDLE handle = compat::insert_handle(std::make_shared<mapping_handle>(section, writable));
  // The handle is valid in both cases, so the last error is the caller's only sign that the
  // section was already there. It is set last so that no earlier call can overwrite it.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE open_mapping(DWORD access, const compat::object_name *name) {
  if (!name || name->text.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = compat::named_object_file("section", *name);
  if (path.empty()) return nullptr;
  bool writable = (access & FILE_MAP_WRITE) != 0;
  // Still held during insert_handle, so the lock order is state_lock, then the handle table's
  // lock. Code holding the table lock must not wait for this one.
  std::lock_guard<std::mutex> guard(state_lock);
  std::shared_ptr<mapping_object> section = names()[path].lock();
  if (!section) {
    // The file is held open for writing either way; what a handle may do is its own access.
    compat::named_hold hold = compat::hold_named(path, compat::named_open::existing, true, [](int) { return true; });
    if (hold.fd < 0) return nullptr;
    struct stat st {};
    fstat(hold.fd, &st);
    section = std::make_shared<mapping_object>(std::move(hold), static_cast<uint64_t>(st.st_size));
    std::erase_if(names(), [](const auto &entry) { return entry.second.expired(); });
    names()[path] = section;
  }
  HANDLE handle = compat::insert_handle(std::make_shared<mapping_handle>(section, writable));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

}  // namespace

extern "C" HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD size_high,
                                            DWORD size_low, LPCSTR name) {
  // A null or empty name both ask for an unnamed section; opening, by contrast, refuses both.
  if (!name || !*name) return create_mapping(file, protect, size_high, size_low, nullptr);
  const compat::object_name given = compat::ansi_object_name(name);
  return create_mapping(file, protect, size_high, size_low, &given);
}

extern "C" HANDLE WINAPI CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD size_high,
                                            DWORD size_low, LPCWSTR name) {
  if (!name || !*name) return create_mapping(file, protect, size_high, size_low, nullptr);
  const compat::object_name given = compat::wide_object_name(name);
  return create_mapping(file, protect, size_high, size_low, &given);
}

extern "C" HANDLE WINAPI OpenFileMappingA(DWORD access, BOOL, LPCSTR name) {
  if (!name) return open_mapping(access, nullptr);
  const compat::object_name given = compat::ansi_object_name(name);
  return open_mapping(access, &given);
}

extern "C" HANDLE WINAPI OpenFileMappingW(DWORD access, BOOL, LPCWSTR name) {
  if (!name) return open_mapping(access, nullptr);
  const compat::object_name given = compat::wide_object_name(name);
  return open_mapping(access, &given);
}

extern "C" LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low,
                                       SIZE_T bytes) {
  auto handle = compat::lookup_handle_as<mapping_handle>(mapping, compat::object_kind::mapping);
  if (!handle) return nullptr;
  bool write = (access & FILE_MAP_WRITE) != 0;
  // Write wins when both bits are set, giving a shared view. A copy view needs no writable handle,
  // because its changes never reach the section.
  bool copy = (access & FILE_MAP_COPY) != 0 && !write;
  if (!write && !copy && !(access & FILE_MAP_READ)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (write && !handle->writable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
  uint64_t size = handle->section->size();
  // An offset of 65536 passes; 4096 is refused, although mmap itself would take it where pages are
  // 4096 bytes.
  if (offset % allocation_granularity != 0) {
    SetLastError(1132);  // ERROR_MAPPED_ALIGNMENT
    return nullptr;
  }
  // The first test keeps size - offset from wrapping, and comparing with that difference avoids
  // overflow in offset + bytes. With size 100000 and offset 65536, at most 34464 bytes can be
  // mapped, which is also what bytes == 0 selects.
  if (offset >= size || (bytes != 0 && bytes > size - offset)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  size_t length = bytes != 0 ? bytes : static_cast<size_t>(size - offset);
  // A copy view is writable too, but MAP_PRIVATE keeps its writes in this process.
  int protection = PROT_READ | (write || copy ? PROT_WRITE : 0);
  void *base = mmap(nullptr, length, protection, copy ? MAP_PRIVATE : MAP_SHARED, handle->section->fd(),
                    static_cast<off_t>(offset));
  if (base == MAP_FAILED) {
    compat::set_last_error_from_errno(errno);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(state_lock);
  views()[reinterpret_cast<uintptr_t>(base)] = view{length, handle->section};
  SetLastError(ERROR_SUCCESS);
  return base;
}

extern "C" BOOL WINAPI UnmapViewOfFile(LPCVOID base) {
  // Declared outside the locked block so that the section reference is released after state_lock,
  // and after munmap.
  view found;
  {
    std::lock_guard<std::mutex> guard(state_lock);
    auto it = views().find(reinterpret_cast<uintptr_t>(base));
    if (it == views().end()) {
      SetLastError(487);  // ERROR_INVALID_ADDRESS
      return FALSE;
    }
    found = std::move(it->second);
    // Erased before munmap: once the range is free, another thread's mmap may return the same
    // address, and a later erase would remove that new view's entry.
    views().erase(it);
  }
  munmap(const_cast<void *>(base), found.length);
  return TRUE;
}
