// The driver check reads the driver records of the USB setup class: a record counts when its
// matching id is the burn-mode id (in any letter case) and its INF is in the system's INF folder.
#include <gtest/gtest.h>

#include "driver_machine.h"
#include "platform/windows/driver/tarnbolt_driver.h"

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using namespace driver_machine;

struct record_s {
  std::string subkey;
  std::string matching_id;
  std::string inf_path;
  bool inf_present;
};

struct check_case_s {
  const char *name;
  std::vector<record_s> records;
  bool installed;
};

class driver_check_test : public testing::TestWithParam<check_case_s> {};

void PrintTo(const check_case_s &c, std::ostream *os) { *os << c.name; }

TEST_P(driver_check_test, answers_from_the_class_key_and_the_inf_folder) {
  for (const record_s &record : GetParam().records) {
    add_driver_record(record.subkey, record.matching_id, record.inf_path);
    if (record.inf_present) add_system_inf(record.inf_path);
  }
  EXPECT_EQ(tarnbolt_driver::find_driver_registration(), GetParam().installed);
  EXPECT_EQ(tarnbolt_driver::tarnbolt_driver_is_installed(), GetParam().installed);
}

INSTANTIATE_TEST_SUITE_P(
    records, driver_check_test,
    testing::Values(check_case_s{"no_class_key", {}, false},
                    check_case_s{"exact_id", {{"0000", "USB\\VID_6C1D&PID_2018", "oem3.inf", true}}, true},
                    // The platform stores matching ids in lower case.
                    check_case_s{"lower_case_id", {{"0000", "usb\\vid_6c1d&pid_2018", "oem3.inf", true}}, true},
                    check_case_s{"inf_deleted", {{"0000", "usb\\vid_6c1d&pid_2018", "oem3.inf", false}}, false},
                    check_case_s{"other_device", {{"0000", "usb\\vid_046d&pid_0825", "oem1.inf", true}}, false},
                    check_case_s{"longer_id", {{"0000", "usb\\vid_6c1d&pid_2018&rev_0100", "oem1.inf", true}}, false},
                    check_case_s{"no_matching_id_value", {{"0000", "", "oem1.inf", true}}, false},
                    check_case_s{"no_inf_value", {{"0000", "usb\\vid_6c1d&pid_2018", "", false}}, false},
                    // A record without a matching id does not stop the scan.
                    check_case_s{"match_after_others",
                                 {{"0000", "", "", false},
                                  {"0001", "usb\\vid_046d&pid_0825", "oem1.inf", true},
                                  {"0002", "usb\\vid_6c1d&pid_2018", "oem7.inf", false},
                                  {"0003", "USB\\Vid_6c1d&Pid_2018", "oem9.inf", true}},
                                 true}),
    [](const testing::TestParamInfo<check_case_s> &info) { return std::string(info.param.name); });

// A hive whose subkey enumeration fails for good from some index on. Calls reach the machine's
// registry unless a test arms the failure; a safety limit ends a scan that would never stop.
std::atomic<DWORD> failing_from{~DWORD{0}};
std::atomic<int> enumeration_calls{0};
constexpr int enumeration_call_limit = 1000;

}  // namespace

extern "C" LSTATUS APIENTRY RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_length, LPDWORD reserved,
                                          LPWSTR class_name, LPDWORD class_length, PFILETIME last_write) {
  using enumerate_fn = LSTATUS(APIENTRY *)(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPWSTR, LPDWORD, PFILETIME);
  static const auto machine = reinterpret_cast<enumerate_fn>(dlsym(RTLD_NEXT, "RegEnumKeyExW"));
  if (failing_from.load() != ~DWORD{0}) {
    if (++enumeration_calls > enumeration_call_limit) return ERROR_NO_MORE_ITEMS;
    if (index >= failing_from.load()) return ERROR_ACCESS_DENIED;
  }
  return machine(key, index, name, name_length, reserved, class_name, class_length, last_write);
}

namespace {

class driver_check_enumeration : public testing::Test {
 protected:
  void TearDown() override {
    failing_from = ~DWORD{0};
    enumeration_calls = 0;
  }
};

// The scan asks for each of the key's subkeys once: an enumeration error that never turns into
// "no more items" ends it, and an error at one index skips that subkey only.
TEST_F(driver_check_enumeration, stops_after_the_key_s_subkey_count_when_enumeration_keeps_failing) {
  struct case_s {
    DWORD failing_from;
    bool installed;
  };
  const case_s cases[] = {{0, false}, {1, false}, {3, true}};
  for (const case_s &c : cases) {
    add_driver_record("0000", "usb\\vid_046d&pid_0825", "oem1.inf");
    add_driver_record("0001", "", "");
    add_driver_record("0002", "usb\\vid_6c1d&pid_2018", "oem7.inf");
    add_system_inf("oem7.inf");
    enumeration_calls = 0;
    failing_from = c.failing_from;
    EXPECT_EQ(tarnbolt_driver::find_driver_registration(), c.installed) << "failing from " << c.failing_from;
    EXPECT_LE(enumeration_calls.load(), 3) << "failing from " << c.failing_from;
  }
}

// The Windows folder's name is read as text of its own, not as bytes: a folder named outside
// ASCII still leads to the INF that the driver record names.
TEST(driver_check_windows_folder, finds_the_inf_in_a_windows_folder_whose_name_is_not_ascii) {
  const std::u16string wide_folder = u"C:\\Wíndows Überall 视窗";
  const std::string folder = "C:\\Wíndows Überall 视窗";
  {
    elevated_scope_s elevated;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"SystemRoot", 0, REG_SZ, reinterpret_cast<const BYTE *>(wide_folder.c_str()),
                             static_cast<DWORD>((wide_folder.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  WCHAR reported[MAX_PATH] = {};
  ASSERT_EQ(GetWindowsDirectoryW(reported, MAX_PATH), wide_folder.size());
  ASSERT_EQ(std::u16string(reported), wide_folder);
  add_driver_record("0000", "USB\\VID_6C1D&PID_2018", "oem3.inf");
  write_file(host(folder + "\\INF\\oem3.inf"), "; inf\n");
  EXPECT_TRUE(tarnbolt_driver::find_driver_registration());
  add_driver_record("0001", "USB\\VID_6C1D&PID_2018", "oem4.inf");
  add_system_inf("oem4.inf");  // in C:\Windows, which is not this machine's Windows folder
  add_driver_record("0000", "USB\\VID_046d&PID_0825", "oem3.inf");
  EXPECT_FALSE(tarnbolt_driver::find_driver_registration());
}

}  // namespace
