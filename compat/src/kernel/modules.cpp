// Module loading over dlopen. Handles are tracked so that an unknown handle fails cleanly and
// every load is counted until the matching FreeLibrary. A library that exports DllMain hears of
// its first load and last free, and of the threads compat starts and ends meanwhile unless it
// turned those notices off.
#include "internal.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using dll_main_fn = BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID);

struct loaded_module {
  std::string host_path;
  int count = 0;
  dll_main_fn dll_main = nullptr;
  bool thread_calls = true;
};

// The table and its locks are never destroyed: a thread that ends while exit() runs the static
// destructors still looks for the libraries that hear of its end.
std::mutex &table_lock = *new std::mutex;
std::map<void *, loaded_module> &table = *new std::map<void *, loaded_module>;

// Held while a DllMain runs, as the platform's loader lock: no library is loaded or freed, and
// no other thread is announced, meanwhile. A DllMain may load and free libraries itself.
std::recursive_mutex &loader_lock = *new std::recursive_mutex;

dll_main_fn find_dll_main(void *handle) {
  dlerror();
  return reinterpret_cast<dll_main_fn>(dlsym(handle, "DllMain"));
}

// SetDllDirectory's folder (host path), guarded by table_lock.
std::string dll_directory;

bool is_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool has_folder(const char *name) { return strchr(name, '\\') || strchr(name, '/') || (name[0] && name[1] == ':'); }

std::string base_name(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name without an extension means "NAME.dll"; a trailing dot means "no extension".
std::string with_extension(std::string name) {
  std::string base = base_name(name);
  if (!base.empty() && base.back() == '.') {
    name.pop_back();
  } else if (base.find('.') == std::string::npos) {
    name += ".dll";
  }
  return name;
}

// Finds the file in a folder, ignoring letter case as the platform's file system does.
std::string find_in_folder(const std::string &folder, const std::string &name) {
  std::string exact = folder + "/" + name;
  if (is_file(exact)) return exact;
  std::string base = base_name(name);
  std::string sub = compat::host_dirname(exact);
  if (DIR *dir = opendir(sub.c_str())) {
    std::string found;
    while (dirent *entry = readdir(dir)) {
      if (strcasecmp(entry->d_name, base.c_str()) == 0) {
        found = sub + "/" + entry->d_name;
        break;
      }
    }
    closedir(dir);
    if (!found.empty() && is_file(found)) return found;
  }
  return {};
}

std::string resolve(const char *name) {
  std::string host = compat::host_path(name);
  if (host.empty()) return {};
  host = with_extension(host);
  if (has_folder(name)) {
    if (is_file(host)) return host;
    return find_in_folder(compat::host_dirname(host), base_name(host));
  }
  // The program's folder first, then the folder SetDllDirectory named, then the current folder.
  std::string found = find_in_folder(compat::host_dirname(compat::executable_path()), host);
  if (found.empty()) {
    std::string extra;
    {
      std::lock_guard<std::mutex> guard(table_lock);
      extra = dll_directory;
    }
    if (!extra.empty()) found = find_in_folder(extra, host);
  }
  if (found.empty()) found = find_in_folder(".", host);
  return found;
}

}  // namespace

extern "C" HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags) {
  (void)flags;
  if (!name || !*name || reserved) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = resolve(name);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *why = dlerror();
    std::string text = std::string("compat: LoadLibrary ") + path + ": " + (why ? why : "?") + "\n";
    OutputDebugStringA(text.c_str());
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  std::unique_lock<std::recursive_mutex> loading(loader_lock);
  dll_main_fn attach = nullptr;
  {
    std::lock_guard<std::mutex> guard(table_lock);
    loaded_module &entry = table[handle];
    entry.host_path = path;
    if (++entry.count == 1) attach = entry.dll_main = find_dll_main(handle);
  }
  // The first load runs DllMain; one that refuses is told it is detached and unloaded again.
  if (attach && !attach(static_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
    attach(static_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
    {
      std::lock_guard<std::mutex> guard(table_lock);
      table.erase(handle);
    }
    loading.unlock();
    dlclose(handle);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<HMODULE>(handle);
}

extern "C" BOOL WINAPI SetDllDirectoryA(LPCSTR folder) {
  std::string host = folder && *folder ? compat::host_path(folder) : std::string();
  if (folder && *folder && host.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(table_lock);
  dll_directory = host;
  return TRUE;
}

extern "C" BOOL WINAPI SetDllDirectoryW(LPCWSTR folder) {
  return SetDllDirectoryA(folder ? compat::narrow(folder).c_str() : nullptr);
}

extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR name) { return LoadLibraryExA(name, nullptr, 0); }

extern "C" HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryExA(compat::narrow(name).c_str(), reserved, flags);
}

extern "C" HMODULE WINAPI LoadLibraryW(LPCWSTR name) { return LoadLibraryExW(name, nullptr, 0); }

extern "C" BOOL WINAPI FreeLibrary(HMODULE module) {
  void *handle = module;
  {
    std::lock_guard<std::recursive_mutex> loading(loader_lock);
    dll_main_fn detach = nullptr;
    {
      std::lock_guard<std::mutex> guard(table_lock);
      auto it = table.find(handle);
      if (it == table.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      if (it->second.count == 1) detach = it->second.dll_main;
    }
    if (detach) detach(static_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
    // Counted down after DllMain, so that the library stays known while it detaches.
    std::lock_guard<std::mutex> guard(table_lock);
    auto it = table.find(handle);
    if (it != table.end() && --it->second.count == 0) table.erase(it);
  }
  dlclose(handle);
  return TRUE;
}

extern "C" BOOL WINAPI DisableThreadLibraryCalls(HMODULE module) {
  std::lock_guard<std::mutex> guard(table_lock);
  auto it = table.find(module);
  if (it == table.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  it->second.thread_calls = false;
  return TRUE;
}

namespace {

// The libraries whose DllMain takes thread notices.
std::vector<std::pair<void *, dll_main_fn>> thread_listeners() {
  std::vector<std::pair<void *, dll_main_fn>> listeners;
  std::lock_guard<std::mutex> guard(table_lock);
  for (const auto &[handle, entry] : table)
    if (entry.dll_main && entry.thread_calls) listeners.emplace_back(handle, entry.dll_main);
  return listeners;
}

// Calls DllMain of every library that takes thread notices with `reason`, on this thread. The
// loader lock is taken only when there is one to call.
void notify_threads(DWORD reason) {
  if (thread_listeners().empty()) return;
  std::lock_guard<std::recursive_mutex> loading(loader_lock);
  const auto listeners = thread_listeners();
  for (const auto &[handle, dll_main] : listeners) dll_main(static_cast<HINSTANCE>(handle), reason, nullptr);
}

}  // namespace

void compat::notify_thread_attach() { notify_threads(DLL_THREAD_ATTACH); }
void compat::notify_thread_detach() { notify_threads(DLL_THREAD_DETACH); }

namespace {

bool known_module(void *handle) {
  std::lock_guard<std::mutex> guard(table_lock);
  return table.count(handle) != 0;
}

void *main_program() {
  static void *self = dlopen(nullptr, RTLD_NOW);
  return self;
}

}  // namespace

extern "C" FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  void *handle = module ? static_cast<void *>(module) : main_program();
  if (!name || (module && handle != main_program() && !known_module(handle))) {
    SetLastError(module ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Ordinals (values below 64K) are not offered by this platform layer.
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  dlerror();
  void *symbol = dlsym(handle, name);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

extern "C" HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  if (!name) return static_cast<HMODULE>(main_program());
  std::string wanted = base_name(with_extension(compat::host_path(name)));
  std::lock_guard<std::mutex> guard(table_lock);
  for (auto &[handle, entry] : table) {
    if (strcasecmp(base_name(entry.host_path).c_str(), wanted.c_str()) == 0) return static_cast<HMODULE>(handle);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
  return name ? GetModuleHandleA(compat::narrow(name).c_str()) : GetModuleHandleA(nullptr);
}

namespace {

// Host path of a module handle: the program for NULL, else what the loader recorded.
std::string module_host_path(HMODULE module) {
  if (!module || module == main_program()) return compat::executable_path();
  {
    std::lock_guard<std::mutex> guard(table_lock);
    auto it = table.find(module);
    if (it != table.end()) return it->second.host_path;
  }
  // A module loaded some other way (for instance the library this code lives in).
  link_map *map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) return map->l_name;
  return {};
}

}  // namespace

extern "C" DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (module && module != main_program() && !known_module(module)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string path = module_host_path(module);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string platform = compat::platform_path(path);
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // As on the platform: a short buffer gets the cut, terminated text and the result is its size.
  if (platform.size() + 1 > size) {
    memcpy(buffer, platform.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  memcpy(buffer, platform.c_str(), platform.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(platform.size());
}

extern "C" DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  char narrow[4096];
  DWORD n = GetModuleFileNameA(module, narrow, sizeof narrow);
  if (n == 0) return 0;
  std::u16string wide = compat::widen(narrow);
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (wide.size() + 1 > size) {
    memcpy(buffer, wide.data(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(wide.size());
}
