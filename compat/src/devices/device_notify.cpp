// Device-change notices: registrations live in the shared table; the device host's broadcasts
// reach the registered windows of every process as WM_DEVICECHANGE with the record attached.
#include "windows/message_queue.h"
#include "windows/window_local.h"

#include <compat/device_events.h>
#include <dbt.h>

#include <unistd.h>

#include <cstring>

using namespace compat::win;

namespace {

// A handle is this tag in the top byte with the registration's id below it: id 5 gives 0x0D000005.
// UnregisterDeviceNotification takes the two apart again.
constexpr uint32_t notice_handle_base = 0x0D000000;

// Serves both the narrow and the wide call; "wide" only decides which form of the record the
// window gets later. Recipients must be windows and filters must describe a device interface.
HDEVNOTIFY register_notification(HANDLE recipient, LPVOID filter, DWORD flags, bool wide) {
  if (flags & DEVICE_NOTIFY_SERVICE_HANDLE) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  auto *header = static_cast<const DEV_BROADCAST_HDR *>(filter);
  if (!header) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
      header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W))
    return SetLastError(ERROR_INVALID_DATA), nullptr;
  GUID interface_class{};
  // The class GUID lies before the name, at the same offset in the narrow and wide structures, so
  // one read fits both.
  memcpy(&interface_class,
         static_cast<const char *>(filter) + offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid),
         sizeof interface_class);
  table t;
  window_entry *window = t.find(static_cast<HWND>(recipient));
  if (!window) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), nullptr;
  // Looks for a usable slot: one with id 0, or one whose window can no longer be found. Slots of
  // living windows are passed over, and when no slot is left the call fails with
  // ERROR_NOT_ENOUGH_MEMORY.
  for (notice_entry &notice : t.notices()) {
    if (notice.id) {
      window_entry *registered = t.find_handle(notice.hwnd);
      if (registered) continue;
      memset(&notice, 0, sizeof notice);  // its window is gone
    }
    // Id 0 marks a free slot and must not be handed out. When the counter goes from 0x00FFFFFF to
    // 0x01000000 the masked id is 0, so the loop steps once more and gives 1.
    do {
      notice.id = ++t.header().next_notice & 0x00FFFFFFu;  // the id fills the handle's low 24 bits
    } while (!notice.id);
    notice.hwnd = window->handle;
    // The start time goes with the pid because the system reuses pids; together they tell this
    // process from a later one with the same number.
    notice.pid = static_cast<uint32_t>(getpid());
    notice.process_start = own_process_start();
    notice.flags = (wide ? notice_wide : 0) | ((flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) ? notice_all_classes : 0);
    notice.interface_class = interface_class;
    return reinterpret_cast<HDEVNOTIFY>(static_cast<uintptr_t>(notice_handle_base | notice.id));
  }
  return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
}

// What a delivery needs, copied out of the shared table so that sending does not depend on its
// entries.
struct target {
  uint32_t pid;
  uint32_t tid;
  HWND hwnd;
  bool wide;
};

// The event travels as wParam and the record as attached bytes. The result counts the deliveries
// that succeeded, not the targets.
int deliver_all(const std::vector<target> &targets, DWORD event, const std::vector<char> &narrow_record,
                const std::vector<char> &wide_record) {
  int delivered = 0;
  for (const target &to : targets) {
    const std::vector<char> &record = to.wide ? wide_record : narrow_record;
    if (deliver(to.pid, to.tid, wire_kind::notify, to.hwnd, WM_DEVICECHANGE, event, 0, record.data(), record.size()))
      ++delivered;
  }
  return delivered;
}

// Builds the header, class GUID and zero-terminated path. The name starts at offset 28, so a
// four-character path gives a size of 33 narrow (28 + 5) or 38 wide (28 + 10).
template <typename Char>
std::vector<char> interface_record(const GUID &interface_class, const std::basic_string<Char> &path) {
  constexpr size_t name_offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  size_t size = name_offset + (path.size() + 1) * sizeof(Char);
  // The buffer holds at least the whole structure, even where the stated size is smaller: an empty
  // narrow path states 29 bytes but gets 32.
  std::vector<char> record(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)), 0);
  DEV_BROADCAST_HDR header{static_cast<DWORD>(size), DBT_DEVTYP_DEVICEINTERFACE, 0};
  memcpy(record.data(), &header, sizeof header);
  memcpy(record.data() + offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid), &interface_class,
         sizeof interface_class);
  memcpy(record.data() + name_offset, path.c_str(), (path.size() + 1) * sizeof(Char));
  return record;
}

}  // namespace

extern "C" HDEVNOTIFY WINAPI RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) {
  return register_notification(recipient, filter, flags, false);
}

extern "C" HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
  return register_notification(recipient, filter, flags, true);
}

extern "C" BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY handle) {
  auto value = reinterpret_cast<uintptr_t>(handle);
  // The mask looks at the low 32 bits only, so 0x10D000005 would pass it; the second test turns
  // away such larger values.
  if ((value & 0xFF000000u) != notice_handle_base || value > 0xFFFFFFFFu)
    return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  auto id = static_cast<uint32_t>(value & 0x00FFFFFFu);
  table t;
  if (!t.ok()) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  for (notice_entry &notice : t.notices()) {
    // A registration can be removed only by the process that made it, identified by pid and start
    // time.
    if (notice.id == id && notice.pid == static_cast<uint32_t>(getpid()) &&
        notice.process_start == own_process_start()) {
      // Clearing the entry sets its id to 0, which frees the slot for register_notification.
      memset(&notice, 0, sizeof notice);
      return TRUE;
    }
  }
  return SetLastError(ERROR_INVALID_HANDLE), FALSE;
}

// Collects the matching windows first and sends afterwards. A window with two matching
// registrations is listed twice and gets the notice twice. The result is the number of notices
// delivered, 0 for null arguments.
extern "C" int compat_broadcast_device_interface(DWORD event, const GUID *interface_class, const char *device_path) {
  if (!interface_class || !device_path) return 0;
  std::vector<target> targets;
  {
    // The block ends the table object's life before the first delivery.
    table t;
    if (!t.ok()) return 0;
    for (notice_entry &notice : t.notices()) {
      if (!notice.id) continue;
      window_entry *window = t.find_handle(notice.hwnd);
      if (!window) continue;  // finding it dead dropped its registrations
      if (!(notice.flags & notice_all_classes) && !IsEqualGUID(notice.interface_class, *interface_class)) continue;
      targets.push_back({window->pid, window->tid, to_hwnd(window->handle), (notice.flags & notice_wide) != 0});
    }
  }
  std::string path = device_path;
  return deliver_all(targets, event, interface_record(*interface_class, path),
                     interface_record(*interface_class, compat::widen(device_path)));
}

// Needs no registration: the targets come from the window table, not from the notices.
extern "C" int compat_broadcast_volume(DWORD event, DWORD unit_mask, WORD flags) {
  std::vector<target> targets;
  {
    table t;
    if (!t.ok()) return 0;
    for (window_entry &window : t.windows()) {
      // Leaves out free slots, message-only windows, child windows and windows that are no longer
      // live, so what remains are live top-level windows.
      if (!window.handle || window.message_only || (window.style & WS_CHILD) || !t.live(window)) continue;
      targets.push_back({window.pid, window.tid, to_hwnd(window.handle), false});
    }
  }
  DEV_BROADCAST_VOLUME volume{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, unit_mask, flags};
  std::vector<char> record(sizeof volume);
  memcpy(record.data(), &volume, sizeof volume);
  // The volume record holds no text, so the same bytes serve as narrow and wide form.
  return deliver_all(targets, event, record, record);
}
