// The window table: one file under the machine root, mapped by every process, that records each
// window (handle, title, class, owning process and thread, state) and each device-notice
// registration. Records hold no pointers: values that are pointers in their own process (user
// data, instance) are kept as integers and mean something only there.
#pragma once
#include "internal.h"

#include <cstdint>
#include <span>
#include <string>

namespace compat::win {

inline constexpr size_t max_windows = 512;
inline constexpr size_t max_notices = 256;
inline constexpr size_t title_chars = 512;
inline constexpr size_t class_chars = 256;

struct window_entry {
  uint32_t handle;  // 0: free slot
  uint32_t pid;
  uint32_t tid;
  uint32_t parent;  // parent (child windows) or owner, 0 for none
  uint64_t process_start;
  uint64_t native_id;
  int64_t user_data;
  int64_t control_id;
  uint64_t instance;
  uint64_t z;  // larger is nearer the top
  uint32_t style;
  uint32_t ex_style;
  uint32_t message_only;
  uint32_t flash_count;
  int32_t rect[4];
  char16_t title[title_chars];
  char16_t class_name[class_chars];
};

inline constexpr uint32_t notice_wide = 1;
inline constexpr uint32_t notice_all_classes = 2;

struct notice_entry {
  uint32_t id;  // 0: free slot
  uint32_t hwnd;
  uint32_t pid;
  uint32_t flags;
  uint64_t process_start;
  GUID interface_class;
};

struct table_header {
  uint32_t magic;
  uint32_t version;
  uint32_t next_handle;
  uint32_t next_notice;
  uint32_t foreground;
  uint32_t reserved;
  uint64_t z_counter;
};

// Holds the table locked against every thread and process while it lives. Never call a window
// procedure or block on another thread while holding one.
class table {
 public:
  table();
  // Locks the table only when it is the one of `root` (used at thread exit, when the root may
  // have moved on); ok() tells.
  explicit table(const std::string &root);
  ~table();
  table(const table &) = delete;
  table &operator=(const table &) = delete;

  bool ok() const { return header_ != nullptr; }
  table_header &header() { return *header_; }
  std::span<window_entry> windows() { return {windows_, max_windows}; }
  std::span<notice_entry> notices() { return {notices_, max_notices}; }

  // The live window with that handle, or one of this process named by a native id; stale
  // entries (their process or thread is gone) are freed on the way.
  window_entry *find(HWND hwnd);
  window_entry *find_handle(uint32_t handle);
  // Whether the owner of an entry still runs; frees the entry when not.
  bool live(window_entry &entry);
  window_entry *allocate();
  // Frees a window's slot and its notice registrations.
  void release(window_entry &entry);

 private:
  void lock(bool remap, const std::string *only_root);
  table_header *header_ = nullptr;
  window_entry *windows_ = nullptr;
  notice_entry *notices_ = nullptr;
  int fd_ = -1;
  bool locked_process_ = false;
};

inline HWND to_hwnd(uint32_t handle) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(handle)); }
inline uint32_t from_hwnd(HWND hwnd) {
  uintptr_t value = reinterpret_cast<uintptr_t>(hwnd);
  return value > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(value);
}

// The machine root the calling thread works under (cheap to call often).
const std::string &root_path();
// This process's start time (compat_process_start_time), which names it in the table.
uint64_t own_process_start();
uint32_t own_tid();

// Text helpers for the fixed UTF-16 fields.
void store_text(char16_t *field, size_t capacity, const std::u16string &text);
std::u16string load_text(const char16_t *field, size_t capacity);
// Case-insensitive comparison as the platform does it for titles and class names.
bool equal_nocase(const std::u16string &a, const std::u16string &b);

// Error codes the window calls report that the shared error header does not name.
inline constexpr DWORD error_cannot_find_wnd_class = 1407;
inline constexpr DWORD error_invalid_index = 1413;
inline constexpr DWORD error_not_enough_quota = 1816;

}  // namespace compat::win
