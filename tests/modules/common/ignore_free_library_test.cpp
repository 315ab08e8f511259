// The clean-up of the compatibility-layer value recorded for this program under HKEY_CURRENT_USER.
#include <gtest/gtest.h>
#include <compat/compat.h>

#include "if_center.h"

#include <string>

namespace {

const char *layers = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
const char *data = "$ IgnoreFreeLibrary<dorvat.dll>";

std::string program_path() {
  char path[MAX_PATH] = {0};
  GetModuleFileNameA(nullptr, path, sizeof path);
  return path;
}

void set_value(const char *subkey, const std::string &name, const char *text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                           static_cast<DWORD>(strlen(text) + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

bool has_value(const char *subkey, const std::string &name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool found = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

class ignore_free_library : public testing::Test {
 protected:
  void SetUp() override { compat_debug_capture(1); }
  void TearDown() override { compat_debug_capture(0); }
};

TEST_F(ignore_free_library, the_value_of_this_program_is_found_deep_in_the_tree_and_deleted_once) {
  std::string exe = program_path();
  // Keys that hold nothing of interest come first in the walk.
  set_value("AppEvents\\Schemes", "Default", "x");
  set_value("Software\\Another", exe, "$ IgnoreFreeLibrary<other.dll>");
  set_value(layers, "Z:\\elsewhere\\Tarnwick.exe", data);
  set_value(layers, exe, data);
  set_value("Software\\Zeta", exe, data);

  EXPECT_EQ(CheckIgnoreFreeLibrary(), 1);
  std::string log = compat::debug_take();
  EXPECT_NE(log.find("exe_path = " + exe + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("相等的键值是：" + exe + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("delect IgnoreFreeLibrary<dorvat.dll>\n"), std::string::npos) << log;
  EXPECT_NE(log.find("find_flag = 1\n"), std::string::npos) << log;
  EXPECT_FALSE(has_value(layers, exe));
  // At most one value per run; the other program's value and other data stay.
  EXPECT_TRUE(has_value("Software\\Zeta", exe));
  EXPECT_TRUE(has_value(layers, "Z:\\elsewhere\\Tarnwick.exe"));
  EXPECT_TRUE(has_value("Software\\Another", exe));

  EXPECT_EQ(CheckIgnoreFreeLibrary(), 1);
  EXPECT_FALSE(has_value("Software\\Zeta", exe));
  compat::debug_take();
  EXPECT_EQ(CheckIgnoreFreeLibrary(), 0);
  EXPECT_EQ(compat::debug_take(), "This value is Not found in registry.\n");
}

TEST_F(ignore_free_library, another_programs_value_is_left_in_place) {
  set_value(layers, "Z:\\elsewhere\\Tarnwick.exe", data);
  EXPECT_EQ(CheckIgnoreFreeLibrary(), 0);
  EXPECT_TRUE(has_value(layers, "Z:\\elsewhere\\Tarnwick.exe"));

  int found = 0;
  EXPECT_NE(DeleteIgnoreFreeLibrary(HKEY_CURRENT_USER, "Software\\Nowhere", &found), 0);
  EXPECT_EQ(found, 0);
}

}  // namespace
