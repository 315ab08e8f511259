// Loads a module beside the test program and binds its table through GetIF, as callers do.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>

#include <fstream>
#include <sstream>
#include <string>

template <typename Table>
class module_table {
 public:
  module_table(const char *dll, const char *guid) {
    module_ = LoadLibraryExA(dll, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module_) return;
    auto get_if = reinterpret_cast<void *(*)(const char *)>(GetProcAddress(module_, "GetIF"));
    if (get_if) table_ = static_cast<const Table *>(get_if(guid));
  }
  ~module_table() {
    if (module_) FreeLibrary(module_);
  }
  module_table(const module_table &) = delete;
  module_table &operator=(const module_table &) = delete;

  const Table *operator->() const { return table_; }
  const Table *get() const { return table_; }
  HMODULE module() const { return module_; }

 private:
  HMODULE module_ = nullptr;
  const Table *table_ = nullptr;
};

// A file under the test's fresh root; path() is its platform form ("Z:\...").
struct root_file {
  std::string host;
  std::string platform;
  explicit root_file(const std::string &name) {
    host = std::string(compat_root()) + "/" + name;
    platform = compat::platform_path(host);
  }
  root_file(const std::string &name, const std::string &content) : root_file(name) { write(content); }
  void write(const std::string &content) const { std::ofstream(host, std::ios::binary) << content; }
  std::string read() const {
    std::ifstream in(host, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists() const { return std::ifstream(host).good(); }
  const char *path() const { return platform.c_str(); }
};

// Captures the debug output for the length of a test.
class captured_log_test : public testing::Test {
 protected:
  void SetUp() override { compat_debug_capture(1); }
  void TearDown() override { compat_debug_capture(0); }
  static std::string log() { return compat::debug_take(); }
};
