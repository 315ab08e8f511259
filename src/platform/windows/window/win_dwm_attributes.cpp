/*
 * Looks up the attribute function on the first call and keeps the result, a failed lookup
 * included, for the rest of the process.
 */
#include "platform/windows/window/win_dwm_attributes.h"

namespace platform {

namespace {

using set_window_attribute_fn = HRESULT(WINAPI *)(HWND, DWORD, LPCVOID, DWORD);

set_window_attribute_fn resolve() {
  // A module that is already loaded is used as it is; LoadLibraryW is the fallback.
  HMODULE module = GetModuleHandleW(u"dwmapi.dll");
  if (!module) module = LoadLibraryW(u"dwmapi.dll");
  if (!module) return nullptr;
  return reinterpret_cast<set_window_attribute_fn>(GetProcAddress(module, "DwmSetWindowAttribute"));
}

}  // namespace

bool set_dwm_attribute(HWND hwnd, DWORD attribute, DWORD value) {
  static const set_window_attribute_fn set_attribute = resolve();
  if (!set_attribute || !hwnd) return false;
  // An HRESULT is negative on failure; 0 and positive values are successes.
  return set_attribute(hwnd, attribute, &value, sizeof value) >= 0;
}

}  // namespace platform
