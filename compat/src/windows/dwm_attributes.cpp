// Window-manager attributes: recorded per window and attribute for the process that set them.
#include "internal.h"

#include <dwmapi.h>
#include <compat/dwm_record.h>

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {

constexpr HRESULT e_handle = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT e_invalidarg = static_cast<HRESULT>(0x80070057u);

std::mutex record_lock;
std::map<std::pair<HWND, DWORD>, DWORD> records;

}  // namespace

extern "C" HRESULT WINAPI DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size) {
  if (!hwnd || !IsWindow(hwnd)) return e_handle;
  if (!value || size != sizeof(DWORD)) return e_invalidarg;
  DWORD data = 0;
  std::memcpy(&data, value, sizeof data);
  std::lock_guard<std::mutex> guard(record_lock);
  records[{hwnd, attribute}] = data;
  return 0;
}

extern "C" BOOL compat_dwm_window_attribute(HWND hwnd, DWORD attribute, DWORD *value) {
  std::lock_guard<std::mutex> guard(record_lock);
  auto it = records.find({hwnd, attribute});
  if (it == records.end()) return FALSE;
  if (value) *value = it->second;
  return TRUE;
}
