// Loads a module by its file name from the program's folder, as the burning side does, and asks
// it for its table by identifier. The module is freed when the holder goes.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace package_test {

using get_if_fn = void *(*)(const char *);

class loaded_module {
 public:
  explicit loaded_module(const char *file) : module_(LoadLibraryExA(file, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {}
  ~loaded_module() {
    if (module_) FreeLibrary(module_);
  }
  loaded_module(const loaded_module &) = delete;
  loaded_module &operator=(const loaded_module &) = delete;

  HMODULE handle() const { return module_; }
  void *get_if(const char *guid) const {
    auto get = reinterpret_cast<get_if_fn>(module_ ? GetProcAddress(module_, "GetIF") : nullptr);
    return get ? get(guid) : nullptr;
  }
  template <class T>
  T *proc(const char *name) const {
    return reinterpret_cast<T *>(module_ ? GetProcAddress(module_, name) : nullptr);
  }

 private:
  HMODULE module_;
};

// A module and its table, ready to call.
template <class Table>
struct module_table {
  loaded_module module;
  const Table *table;
  module_table(const char *file, const char *guid)
      : module(file), table(static_cast<const Table *>(module.get_if(guid))) {}
  const Table *operator->() const { return table; }
};

}  // namespace package_test
