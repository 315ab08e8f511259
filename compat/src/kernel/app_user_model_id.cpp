// The process's explicit application user model id. Kept in memory: it lives as long as the
// process, as on the platform.
#include "internal.h"

#include <shobjidl.h>
#include <combaseapi.h>

#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr size_t max_id_chars = 128;  // the platform's limit for these ids
constexpr HRESULT e_invalidarg = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT e_fail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT e_outofmemory = static_cast<HRESULT>(0x8007000Eu);

std::mutex id_lock;
std::u16string current_id;

}  // namespace

extern "C" HRESULT WINAPI SetCurrentProcessExplicitAppUserModelID(LPCWSTR app_id) {
  if (!app_id || !*app_id) return e_invalidarg;
  std::u16string id(app_id);
  if (id.size() > max_id_chars) return e_invalidarg;
  std::lock_guard<std::mutex> guard(id_lock);
  current_id = std::move(id);
  return 0;
}

extern "C" HRESULT WINAPI GetCurrentProcessExplicitAppUserModelID(LPWSTR *app_id) {
  if (!app_id) return e_invalidarg;
  *app_id = nullptr;
  std::lock_guard<std::mutex> guard(id_lock);
  if (current_id.empty()) return e_fail;
  const size_t bytes = (current_id.size() + 1) * sizeof(WCHAR);
  auto *copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!copy) return e_outofmemory;
  std::memcpy(copy, current_id.c_str(), bytes);
  *app_id = copy;
  return 0;
}
