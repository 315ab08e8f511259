// The shared window table: a file under the root, mapped and locked with flock (between
// processes) and a mutex (between threads of one process, which share the flock).
#include "windows/window_table.h"

#include <compat/processes.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace compat::win {

namespace {

constexpr uint32_t table_magic = 0x57494E54;  // "WINT"
constexpr uint32_t table_version = 1;
constexpr size_t table_bytes =
    sizeof(table_header) + sizeof(window_entry) * max_windows + sizeof(notice_entry) * max_notices;
constexpr uint32_t first_handle = 0x10000;  // above every small id another toolkit hands out

struct mapping {
  std::string root;
  int fd = -1;
  void *base = nullptr;
};

std::mutex &table_mutex() {
  static auto *m = new std::mutex;
  return *m;
}

mapping &current_mapping() {
  static auto *m = new mapping;
  return *m;
}

void unmap(mapping &m) {
  if (m.base) munmap(m.base, table_bytes);
  if (m.fd >= 0) close(m.fd);
  m = mapping{};
}

bool map(mapping &m, const std::string &root) {
  unmap(m);
  std::string path = root + "/windows.table";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  flock(fd, LOCK_EX);
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && (static_cast<size_t>(st.st_size) >= table_bytes || ftruncate(fd, table_bytes) == 0);
  void *base = ok ? mmap(nullptr, table_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (base != MAP_FAILED) {
    auto *header = static_cast<table_header *>(base);
    if (header->magic != table_magic) {
      memset(base, 0, table_bytes);
      header->magic = table_magic;
      header->version = table_version;
    }
  }
  flock(fd, LOCK_UN);
  if (base == MAP_FAILED) {
    close(fd);
    return false;
  }
  m.root = root;
  m.fd = fd;
  m.base = base;
  return true;
}

}  // namespace

uint64_t own_process_start() {
  static const uint64_t start = compat_process_start_time(static_cast<DWORD>(getpid()));
  return start;
}

uint32_t own_tid() {
  static thread_local const uint32_t tid = static_cast<uint32_t>(syscall(SYS_gettid));
  return tid;
}

const std::string &root_path() {
  struct cache {
    bool valid = false;
    std::string env;
    std::string root;
  };
  static thread_local cache c;
  const char *env = getenv("COMPAT_ROOT");
  std::string key = env ? env : "";
  if (!c.valid || key != c.env) {
    c.root = compat_root();
    c.env = key;
    c.valid = true;
  }
  return c.root;
}

table::table() { lock(true, nullptr); }

table::table(const std::string &root) { lock(false, &root); }

void table::lock(bool remap, const std::string *only_root) {
  table_mutex().lock();
  locked_process_ = true;
  mapping &m = current_mapping();
  if (only_root) {
    if (m.root != *only_root || !m.base) return;
  } else if (remap) {
    const std::string &root = root_path();
    if ((m.root != root || !m.base) && !map(m, root)) return;
  }
  fd_ = m.fd;
  flock(fd_, LOCK_EX);
  auto *bytes = static_cast<char *>(m.base);
  header_ = reinterpret_cast<table_header *>(bytes);
  windows_ = reinterpret_cast<window_entry *>(bytes + sizeof(table_header));
  notices_ = reinterpret_cast<notice_entry *>(bytes + sizeof(table_header) + sizeof(window_entry) * max_windows);
}

table::~table() {
  if (fd_ >= 0) flock(fd_, LOCK_UN);
  if (locked_process_) table_mutex().unlock();
}

bool table::live(window_entry &entry) {
  if (entry.handle == 0) return false;
  if (entry.pid == static_cast<uint32_t>(getpid()) && entry.process_start == own_process_start()) return true;
  // The owner thread must run too: a window's messages are served on it alone.
  bool running =
      compat_process_running(entry.pid, entry.process_start) && compat::thread_start_time(entry.pid, entry.tid) != 0;
  if (!running) release(entry);
  return running;
}

window_entry *table::find_handle(uint32_t handle) {
  if (!ok() || handle == 0) return nullptr;
  for (window_entry &entry : windows())
    if (entry.handle == handle) return live(entry) ? &entry : nullptr;
  return nullptr;
}

window_entry *table::find(HWND hwnd) {
  if (!ok() || !hwnd) return nullptr;
  uint32_t handle = from_hwnd(hwnd);
  if (window_entry *entry = find_handle(handle)) return entry;
  auto native = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd));
  auto pid = static_cast<uint32_t>(getpid());
  for (window_entry &entry : windows())
    if (entry.handle && entry.native_id == native && entry.pid == pid && entry.process_start == own_process_start())
      return &entry;
  return nullptr;
}

window_entry *table::allocate() {
  if (!ok()) return nullptr;
  window_entry *slot = nullptr;
  for (window_entry &entry : windows()) {
    if (entry.handle == 0 || !live(entry)) {
      slot = &entry;
      break;
    }
  }
  if (!slot) return nullptr;
  memset(slot, 0, sizeof *slot);
  uint32_t counter = header_->next_handle++;
  if (header_->next_handle >= 0x7FFF0000u / 2) header_->next_handle = 0;
  slot->handle = first_handle + 2 * (counter + 1);
  slot->z = ++header_->z_counter;
  return slot;
}

void table::release(window_entry &entry) {
  if (header_->foreground == entry.handle) header_->foreground = 0;
  for (notice_entry &notice : notices())
    if (notice.id && notice.hwnd == entry.handle) memset(&notice, 0, sizeof notice);
  memset(&entry, 0, sizeof entry);
}

void store_text(char16_t *field, size_t capacity, const std::u16string &text) {
  size_t n = std::min(text.size(), capacity - 1);
  memcpy(field, text.data(), n * sizeof(char16_t));
  field[n] = u'\0';
}

std::u16string load_text(const char16_t *field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n]) ++n;
  return std::u16string(field, n);
}

bool equal_nocase(const std::u16string &a, const std::u16string &b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char16_t c) -> char16_t {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    return c;
  };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace compat::win
