// The machine's pnputil as the driver installer meets it: started as a real process, answering
// with the platform's exit codes and leaving driver store entries and driver records behind.
#include <gtest/gtest.h>

#include "child_process.h"
#include "driver_machine.h"

#include <shellapi.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace driver_machine;

// Runs pnputil with the parameters, elevated ("runas") or not, and returns its exit code.
DWORD run_pnputil(const std::string &parameters, bool elevated) {
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  // Without this flag hProcess stays empty, and the function could neither wait for the process
  // nor read its exit code.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = elevated ? "runas" : "open";
  info.lpFile = "pnputil.exe";
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  EXPECT_TRUE(ShellExecuteExA(&info));
  EXPECT_NE(info.hProcess, nullptr);
  // Ends early with a value that no case expects, so a failed start cannot pass for one of
  // pnputil's own codes.
  if (!info.hProcess) return 0xFFFFFFFFu;
  // The exit code means something only once the process has ended. After a timeout
  // GetExitCodeProcess would report the code for a process still running.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0xFFFFFFFFu;
  GetExitCodeProcess(info.hProcess, &code);
  // The handle requested through the flag belongs to the caller.
  CloseHandle(info.hProcess);
  return code;
}

// Prepares a driver package in a folder under the machine's root and gives the tests the command
// line that adds it. The tests save device nodes first, run pnputil on the package, and then read
// back the INF folder, the driver store, the nodes and the class key's records.
class pnputil_test : public testing::Test {
 protected:
  void SetUp() override {
    inf_ = std::string(compat_root()) + "/pkg/Ruvel.inf";
    write_file(inf_, read_file(test_support::program_folder() + "/Tool/usb-driver/win10-x64/Ruvel.inf"));
    // The second file of the package. The binding test looks for the text "image" in the driver
    // store, which shows that more than the INF is copied there.
    write_file(std::string(compat_root()) + "/pkg/Ruvel.sys", "image");
  }
  // The quotes keep a path with spaces together as one parameter. /install asks for binding to
  // present devices as well as adding to the store.
  std::string add(const std::string &inf) const { return "/add-driver \"" + inf + "\" /install"; }
  bool published(const std::string &name) const { return fs::exists(host("C:\\Windows\\INF\\" + name)); }
  std::string inf_;
};

TEST_F(pnputil_test, refusals_change_nothing) {
  struct refusal_s {
    std::string parameters;
    bool elevated;
    DWORD code;
  };
  write_file(std::string(compat_root()) + "/pkg/notes.inf", "[Version]\nSignature=\"$WINDOWS NT$\"\n");
  const refusal_s refusals[] = {
      {add(inf_), false, 5},                                           // not elevated: access denied
      {add(std::string(compat_root()) + "/pkg/none.inf"), true, 2},    // no such file
      {add(std::string(compat_root()) + "/pkg/notes.inf"), true, 13},  // no driver in it
      {"/add-drivers \"" + inf_ + "\"", true, 87},                     // wrong command line
      {"", true, 87},
  };
  // A present device that the package would match, so that the final checks mean something: if a
  // refused run went on to bind, record 0000 would appear.
  ASSERT_TRUE(compat::save_device_node(burn_mode_device()));
  for (const refusal_s &refusal : refusals) {
    EXPECT_EQ(run_pnputil(refusal.parameters, refusal.elevated), refusal.code) << refusal.parameters;
  }
  EXPECT_FALSE(published("oem0.inf"));
  // The missing key, not just a missing value, shows that no driver record was begun.
  EXPECT_EQ(read_driver_value("0000", "InfPath"), "<no key>");
}

TEST_F(pnputil_test, binds_present_devices_whose_id_the_package_lists) {
  // Four nodes cover the ways to match or not: 0001 and 0004 are present with a listed id, 0002
  // has the id but is absent, and 0003 is present with another product id.
  compat::device_node_s absent = burn_mode_device("0002");
  absent.present = false;
  compat::device_node_s camera = burn_mode_device("0003");
  camera.instance_id = "USB\\VID_6C1D&PID_2017\\0003";
  camera.hardware_ids = {"USB\\VID_6C1D&PID_2017"};
  for (const auto &node : {burn_mode_device("0001"), absent, camera, burn_mode_device("0004")}) {
    ASSERT_TRUE(compat::save_device_node(node));
  }

  EXPECT_EQ(run_pnputil(add(inf_), true), 0u);

  EXPECT_EQ(read_file(host("C:\\Windows\\INF\\oem0.inf")), read_file(inf_));
  EXPECT_EQ(read_file(host("C:\\Windows\\System32\\DriverStore\\FileRepository\\oem0.inf_amd64\\Ruvel.sys")), "image");
  std::map<std::string, std::string> drivers;
  // Joins driver and service so that one comparison covers both. A node left unbound has both
  // empty and gives just "|".
  for (const auto &node : compat::load_device_nodes()) drivers[node.instance_id] = node.driver + "|" + node.service;
  EXPECT_EQ(drivers["USB\\VID_6C1D&PID_2018\\0001"], "{36FC9E60-C465-11CF-8056-444553540000}\\0000|Ruvel");
  EXPECT_EQ(drivers["USB\\VID_6C1D&PID_2018\\0002"], "|");
  EXPECT_EQ(drivers["USB\\VID_6C1D&PID_2017\\0003"], "|");
  // Records are numbered by bound device and not by node: the two nodes skipped in between use up
  // no number, so 0004 gets record 0001.
  EXPECT_EQ(drivers["USB\\VID_6C1D&PID_2018\\0004"], "{36FC9E60-C465-11CF-8056-444553540000}\\0001|Ruvel");
  for (const char *subkey : {"0000", "0001"}) {
    // The record holds the id in lower case and without the revision, although the node gives its
    // ids in upper case and lists the one with the revision first.
    EXPECT_EQ(read_driver_value(subkey, "MatchingDeviceId"), "usb\\vid_6c1d&pid_2018");
    EXPECT_EQ(read_driver_value(subkey, "InfPath"), "oem0.inf");
    EXPECT_EQ(read_driver_value(subkey, "InfSection"), "Ruvel_Install");
    EXPECT_EQ(read_driver_value(subkey, "ProviderName"), "Velk");
  }

  // Another package goes into the store beside it; adding it without /install binds nothing.
  write_file(std::string(compat_root()) + "/other/Other.inf", read_file(inf_) + "; another build\n");
  EXPECT_EQ(run_pnputil("/add-driver " + std::string(compat_root()) + "/other/Other.inf", true), 0u);
  EXPECT_TRUE(published("oem1.inf"));
  // The device keeps its first package: a run without /install adds oem1.inf but leaves the
  // existing record pointing at oem0.inf.
  EXPECT_EQ(read_driver_value("0000", "InfPath"), "oem0.inf");
}

}  // namespace
