// The driver check reads the driver records of the USB setup class: a record counts when its
// matching id is the burn-mode id (in any letter case) and its INF is in the system's INF folder.
#include <gtest/gtest.h>

#include "driver_machine.h"
#include "platform/windows/driver/tarnbolt_driver.h"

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
    testing::Values(
        check_case_s{"no_class_key", {}, false},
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

}  // namespace
