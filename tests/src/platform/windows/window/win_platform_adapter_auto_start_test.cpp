// Start at logon: the per-user Run value "VelkClient" holds the quoted program path, and
// disappears when auto start is turned off.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/window/win_platform_adapter.h"

namespace {

constexpr WCHAR run_key[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The data of the Run value, or nothing with the registry's answer.
LSTATUS read_run_value(std::u16string &data, DWORD &type) {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_QUERY_VALUE, &key);
  if (status != ERROR_SUCCESS) return status;
  WCHAR buffer[2048]{};
  DWORD size = sizeof buffer;
  status = RegQueryValueExW(key, u"VelkClient", nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size);
  RegCloseKey(key);
  if (status == ERROR_SUCCESS) data.assign(buffer, size / sizeof(WCHAR) - (size >= sizeof(WCHAR) ? 1 : 0));
  return status;
}

}  // namespace

TEST(auto_start, writes_the_quoted_program_path_and_removes_it_again) {
  platform::win_platform_adapter adapter;
  WCHAR program[1024]{};
  ASSERT_GT(GetModuleFileNameW(nullptr, program, 1024), 0u);

  adapter.set_auto_start(true);
  std::u16string data;
  DWORD type = 0;
  ASSERT_EQ(read_run_value(data, type), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(data, u"\"" + std::u16string(program) + u"\"");
  EXPECT_NE(data.find(u'\\'), std::u16string::npos) << "a path with the platform's separators";

  adapter.set_auto_start(true);  // again: still one value with the same data
  ASSERT_EQ(read_run_value(data, type), ERROR_SUCCESS);
  EXPECT_EQ(data, u"\"" + std::u16string(program) + u"\"");

  adapter.set_auto_start(false);
  EXPECT_EQ(read_run_value(data, type), ERROR_FILE_NOT_FOUND);
  adapter.set_auto_start(false);
  EXPECT_EQ(read_run_value(data, type), ERROR_FILE_NOT_FOUND);
}
