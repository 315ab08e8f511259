// Object creation: a class is served by compat itself (built-in classes) or by the in-process
// server module named by the default value of HKEY_CLASSES_ROOT\CLSID\{class}\InprocServer32.
// A server module is loaded once and stays loaded until the process leaves COM and the module
// says it can go.
#include "com/com_internal.h"

#include "internal.h"

#include <compat/com_classes.h>
#include <compat/guid_text.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

typedef HRESULT(STDAPICALLTYPE *dll_get_class_object)(REFCLSID, REFIID, LPVOID *);
typedef HRESULT(STDAPICALLTYPE *dll_can_unload_now)(void);

struct builtin_class {
  CLSID clsid;
  compat_get_class_object_fn get;
};

struct server_module {
  std::string path;
  HMODULE module;
  dll_get_class_object get;
};

// Constant-initialised, so that compat's own classes may register from static initialisers.
constinit std::mutex table_lock;
constinit std::vector<builtin_class> builtins;
constinit std::vector<server_module> servers;

compat_get_class_object_fn find_builtin(REFCLSID clsid) {
  std::lock_guard<std::mutex> guard(table_lock);
  for (const builtin_class &b : builtins)
    if (IsEqualGUID(b.clsid, clsid)) return b.get;
  return nullptr;
}

// The registered server module's path (platform form), or REGDB_E_CLASSNOTREG.
HRESULT registered_server(REFCLSID clsid, std::string *path) {
  std::u16string sub = u"CLSID\\" + compat::guid_to_wide_text(clsid) + u"\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, reinterpret_cast<LPCWSTR>(sub.c_str()), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return REGDB_E_CLASSNOTREG;
  DWORD type = 0, size = 0;
  std::u16string text;
  LONG e = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size);
  if (e == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    text.resize(size / sizeof(WCHAR));
    e = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size);
    text.resize(size / sizeof(WCHAR));
  }
  RegCloseKey(key);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  if (e != ERROR_SUCCESS || text.empty()) return REGDB_E_CLASSNOTREG;
  *path = compat::narrow(text.data(), text.size());
  return S_OK;
}

HRESULT load_server(const std::string &path, dll_get_class_object *get) {
  std::lock_guard<std::mutex> guard(table_lock);
  for (const server_module &s : servers) {
    if (s.path == path) {
      *get = s.get;
      return S_OK;
    }
  }
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return CO_E_DLLNOTFOUND;
  auto entry = reinterpret_cast<dll_get_class_object>(GetProcAddress(module, "DllGetClassObject"));
  if (!entry) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  servers.push_back(server_module{path, module, entry});
  *get = entry;
  return S_OK;
}

}  // namespace

namespace compat::com {

void free_unused_servers() {
  std::lock_guard<std::mutex> guard(table_lock);
  for (auto it = servers.begin(); it != servers.end();) {
    auto can_unload = reinterpret_cast<dll_can_unload_now>(GetProcAddress(it->module, "DllCanUnloadNow"));
    if (can_unload && can_unload() == S_OK) {
      FreeLibrary(it->module);
      it = servers.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace compat::com

extern "C" void compat_com_register_class(const CLSID *clsid, compat_get_class_object_fn get_class_object) {
  if (!clsid) return;
  std::lock_guard<std::mutex> guard(table_lock);
  for (auto it = builtins.begin(); it != builtins.end(); ++it) {
    if (IsEqualGUID(it->clsid, *clsid)) {
      builtins.erase(it);
      break;
    }
  }
  if (get_class_object) builtins.push_back(builtin_class{*clsid, get_class_object});
}

extern "C" HRESULT STDAPICALLTYPE CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                                                   LPVOID *ppv) {
  (void)pvReserved;
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!compat::com::thread_may_call()) return CO_E_NOTINITIALIZED;
  // Only in-process servers exist on this machine.
  if (!(dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  if (compat_get_class_object_fn builtin = find_builtin(rclsid)) return builtin(rclsid, riid, ppv);
  std::string path;
  if (HRESULT hr = registered_server(rclsid, &path); FAILED(hr)) return hr;
  dll_get_class_object get = nullptr;
  if (HRESULT hr = load_server(path, &get); FAILED(hr)) return hr;
  return get(rclsid, riid, ppv);
}

extern "C" HRESULT STDAPICALLTYPE CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                                   REFIID riid, LPVOID *ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  IClassFactory *factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<LPVOID *>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  return hr;
}
