// Registration of the virtual camera filter: the registration programs beside the application,
// started elevated, and the checks in the registry and in DirectShow's device list.
#include <gtest/gtest.h>

#include "child_process.h"
#include "platform/windows/vcam/vcam_registration.h"
#include "platform/windows/vcam/win_virtual_camera.h"
#include "vcam_machine.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using platform::vcam::win_virtual_camera;

// The tests put shell scripts named like the registration programs into an application folder, run
// them through win_virtual_camera or run_registration_tool, and compare the return values with the
// log the scripts append to. The scripts never touch the registry, so a test decides the outcome
// of the check by creating the filter's keys or leaving them out. A parameterized suite covers the
// check alone, from prepared keys, and the last test runs the real program. As the log is only
// appended to, an exact comparison covers everything written since the file was last removed.
class vcam_registration_test : public testing::Test {
 protected:
  std::string folder_ = vcam_machine::application_folder();
  std::string log_ = std::string(compat_root()) + "/registration.log";
  QString qfolder() const { return QString::fromStdString(folder_); }
  // A log that doesn't exist reads as an empty string, which is how the tests state that no
  // program ran.
  std::string log() const { return vcam_machine::read_file(log_); }
};

TEST_F(vcam_registration_test, install_runs_both_programs_elevated_in_order_and_trusts_only_the_check) {
  vcam_machine::fake_registration_program(folder_, "Veilwright64.exe", log_, 0);
  vcam_machine::fake_registration_program(folder_, "Veilwright32.exe", log_, 0);
  win_virtual_camera camera(qfolder());

  // The programs say they succeeded, but the filter is not registered afterwards.
  EXPECT_FALSE(camera.install());
  EXPECT_EQ(log(), "Veilwright64.exe /install elevated=1\nVeilwright32.exe /install elevated=1\n");
  // start has to install first, and fails with it.
  EXPECT_FALSE(camera.start());
  EXPECT_FALSE(camera.is_running());

  // The scripts append, so the lines left by install and start have to go before the uninstall
  // lines can be compared exactly.
  fs::remove(log_);
  // Not registered after the programs ran: that is what uninstall wants.
  EXPECT_TRUE(camera.uninstall());
  EXPECT_EQ(log(), "Veilwright64.exe /uninstall elevated=1\nVeilwright32.exe /uninstall elevated=1\n");
}

TEST_F(vcam_registration_test, only_the_programs_present_are_started) {
  // The script logs before it exits, so its line is there even with exit code 1; the absent 32-bit
  // program leaves no line.
  vcam_machine::fake_registration_program(folder_, "Veilwright64.exe", log_, 1);
  win_virtual_camera camera(qfolder());
  EXPECT_FALSE(camera.install());
  EXPECT_EQ(log(), "Veilwright64.exe /install elevated=1\n");
}

TEST_F(vcam_registration_test, an_installed_filter_is_not_registered_again) {
  vcam_machine::register_filter();
  // This script would log a line if it were started, so the empty log below shows that neither
  // install nor start ran it.
  vcam_machine::fake_registration_program(folder_, "Veilwright64.exe", log_, 0);
  win_virtual_camera camera(qfolder());
  EXPECT_TRUE(camera.install());
  EXPECT_TRUE(camera.start());
  EXPECT_EQ(log(), "");
  // Still registered after the programs ran: uninstall failed.
  EXPECT_FALSE(camera.uninstall());
  // The camera was started above, and must not be running after uninstall even though uninstall
  // returned false.
  EXPECT_FALSE(camera.is_running());
  EXPECT_EQ(log(), "Veilwright64.exe /uninstall elevated=1\n");
}

TEST_F(vcam_registration_test, a_tool_succeeds_only_by_exiting_with_0) {
  // No program has been placed in the folder yet: a missing file counts as failure.
  EXPECT_FALSE(platform::vcam::run_registration_tool(qfolder(), "Veilwright64.exe", true));
  EXPECT_EQ(log(), "");
  for (int code : {0, 1, 3}) {
    // Each pass overwrites the script, so the same name ends with the next code; 3, for example,
    // must give false.
    vcam_machine::fake_registration_program(folder_, "Veilwright64.exe", log_, code);
    EXPECT_EQ(platform::vcam::run_registration_tool(qfolder(), "Veilwright64.exe", false), code == 0) << code;
  }
}

TEST_F(vcam_registration_test, a_tool_that_does_not_end_is_given_up_and_left_running) {
  vcam_machine::fake_registration_program(folder_, "Veilwright64.exe", log_, 0, true);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::vcam::run_registration_tool(qfolder(), "Veilwright64.exe", true, 500));
  auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(waited, std::chrono::milliseconds(500));
  // The script sleeps for 60 seconds, so returning within 10 shows that the timeout ended the
  // wait, not the program.
  EXPECT_LT(waited, std::chrono::seconds(10));

  pid_t pid = 0;
  // The pid file may still be missing or empty, which atoi turns into 0; the loop retries for
  // about 2 seconds (100 times 20 ms).
  for (int i = 0; i < 100 && pid == 0; ++i) {
    pid = static_cast<pid_t>(atoi(vcam_machine::read_file(log_ + ".pid").c_str()));
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Must stop the test here: kill with pid 0 would signal the test's own process group.
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and only checks that the process exists. The script replaces itself
  // with sleep through exec, so the pid it wrote stays valid.
  EXPECT_EQ(kill(pid, 0), 0) << "the program was ended";
  kill(pid, SIGKILL);
}

// A null instance_name creates no instance key. The two results are separate because a filter can
// count as installed through the device list while its registry keys are incomplete.
struct check_case_s {
  const char *name;
  bool server_key;
  const char *instance_name;  // subkey under the video input category's instances
  const char *friendly_name;
  bool registered;
  bool installed;
};

class vcam_check_test : public testing::TestWithParam<check_case_s> {};

void PrintTo(const check_case_s &c, std::ostream *os) { *os << c.name; }

TEST_P(vcam_check_test, registry_first_then_the_device_list) {
  const check_case_s &c = GetParam();
  if (c.server_key) vcam_machine::create_class_key(vcam_machine::filter_server_key);
  if (c.instance_name) {
    vcam_machine::create_class_key(std::string(vcam_machine::video_input_instances) + "\\" + c.instance_name,
                                   c.friendly_name);
  }
  EXPECT_EQ(platform::vcam::is_filter_registered(), c.registered);
  win_virtual_camera camera(QString::fromStdString(vcam_machine::application_folder()));
  auto caps = camera.capabilities();
  EXPECT_EQ(caps.installed, c.installed);
  EXPECT_EQ(caps.install_required, !c.installed);
  EXPECT_TRUE(caps.supported);
  EXPECT_EQ(caps.display_name, QStringLiteral("Velk Virtual Camera"));
  EXPECT_EQ(caps.max_width, 3840);
  EXPECT_EQ(caps.max_height, 2160);
  EXPECT_FALSE(caps.running);
}

// In listed_elsewhere neither registry key of the filter exists, so registered is false, yet the
// matching friendly name makes it installed. name_case_differs changes only the letter case and
// must not match.
INSTANTIATE_TEST_SUITE_P(
    states, vcam_check_test,
    testing::Values(check_case_s{"nothing", false, nullptr, nullptr, false, false},
                    check_case_s{"both_keys", true, vcam_machine::filter_clsid, "Velk Virtual Camera", true, true},
                    check_case_s{"server_only", true, nullptr, nullptr, false, false},
                    // Listed under another instance name: found by its friendly name.
                    check_case_s{"listed_elsewhere", false, "Velk", "Velk Virtual Camera", false, true},
                    check_case_s{"name_case_differs", false, "Velk", "velk virtual camera", false, false}),
    [](const testing::TestParamInfo<check_case_s> &info) { return std::string(info.param.name); });

// The real registration program beside the application registers and unregisters the filter.
TEST_F(vcam_registration_test, the_shipped_registration_program_registers_and_unregisters) {
  // Only the 64-bit files are copied, so install and uninstall have to succeed without the 32-bit
  // program.
  for (const char *file : {"Veilwright64.exe", "Lensveil64.dll"}) {
    fs::copy_file(test_support::program_folder() + "/" + file, folder_ + "/" + file);
  }
  win_virtual_camera camera(qfolder());
  ASSERT_TRUE(camera.install());
  EXPECT_TRUE(platform::vcam::is_filter_registered());
  EXPECT_TRUE(platform::vcam::is_filter_listed());
  EXPECT_TRUE(camera.start());
  EXPECT_TRUE(camera.uninstall());
  EXPECT_FALSE(platform::vcam::is_filter_registered());
  EXPECT_FALSE(platform::vcam::is_filter_listed());
  EXPECT_FALSE(camera.is_running());
}

}  // namespace
