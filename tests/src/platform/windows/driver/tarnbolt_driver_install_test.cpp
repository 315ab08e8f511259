// Installation of the burn-mode driver with the shipped package and the machine's pnputil, which
// runs as a real elevated process and leaves its work in the machine state.
#include <gtest/gtest.h>

#include "child_process.h"
#include "driver_machine.h"
#include "fresh_root.h"
#include "test_name.h"
#include "platform/windows/driver/tarnbolt_driver.h"

#include "logger/logger.h"

#include <compat/device_nodes.h>
#include <compat/driver_store.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace driver_machine;

// A snapshot of a folder: relative path -> content ("<dir>" for folders).
std::map<std::string, std::string> tree_of(const fs::path &folder) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(folder)) return tree;
  for (auto &item : fs::recursive_directory_iterator(folder)) {
    std::string relative = fs::relative(item.path(), folder).string();
    tree[relative] = item.is_directory() ? "<dir>" : read_file(item.path().string());
  }
  return tree;
}

// What the application log received from the moment this object was made. The log can be started
// only once per process, so it goes to a folder of this test program's own beside the machines of
// the tests, not inside one: the folder outlives the test that happened to start the log, and
// every test that reads the log finds it there, whichever ran first.
class log_capture_s {
 public:
  // Lines of earlier tests still on their way to the file are written out first.
  log_capture_s() : offset_((logger::flush(), content().size())) {
    EXPECT_TRUE(fs::is_directory(folder())) << "the log's folder " << folder() << " is gone";
  }
  std::string taken() const {
    logger::flush();
    std::string all = content();
    return all.size() > offset_ ? all.substr(offset_) : std::string();
  }

 private:
  static const std::string &folder() {
    static const std::string dir = [] {
      static const std::string path =
          test_support::host_temp_folder() + "/driver-install-log-" + std::to_string(getpid());
      fs::remove_all(path);
      logger::init_logger({"driver", path, 0, false, true, 1});
      std::atexit([] {
        std::error_code ignored;
        fs::remove_all(path, ignored);
      });
      return path;
    }();
    return dir;
  }
  static std::string content() {
    std::string all;
    if (fs::exists(folder())) {
      for (auto &file : fs::directory_iterator(folder())) all += read_file(file.path().string());
    }
    return all;
  }
  size_t offset_;
};

class driver_install_test : public testing::Test {
 protected:
  void SetUp() override {
    root_ = compat_root();
    context_.application_folder = QString::fromStdString(root_ + "/app");
    context_.product_version = QStringLiteral("10");
    shipped_inf_ = read_file(test_support::program_folder() + "/Tool/usb-driver/win10-x64/Ruvel.inf");
    ASSERT_FALSE(shipped_inf_.empty()) << "the build ships Tool/usb-driver beside the programs";
  }

  // The shipped package; each generation's INF carries its own first line so tests can tell them apart.
  void ship(bool win10 = true, bool win11 = true) {
    if (win10) ship_file("win10-x64/Ruvel.inf", "; win10-x64\n" + shipped_inf_);
    if (win11) ship_file("win11-x64/Ruvel.inf", "; win11-x64\n" + shipped_inf_);
    if (win10) ship_file("win10-x64/Ruvel.sys", "driver image");
  }
  void ship_file(const std::string &relative, const std::string &content) {
    write_file(root_ + "/app/Tool/usb-driver/" + relative, content);
  }
  std::string shipped() const { return root_ + "/app/Tool/usb-driver"; }
  std::string system_inf(const std::string &name) const { return read_file(host("C:\\Windows\\INF\\" + name)); }

  std::string root_;
  tarnbolt_driver::install_context_s context_;
  std::string shipped_inf_;
};

TEST_F(driver_install_test, without_a_device_the_shipped_package_is_added_to_the_driver_store_where_it_lies) {
  ship();
  const auto shipped_before = tree_of(shipped());
  QString error = QStringLiteral("untouched");
  log_capture_s log;

  EXPECT_TRUE(tarnbolt_driver::install_driver_package(context_, &error));

  EXPECT_EQ(error, QStringLiteral("untouched"));
  EXPECT_EQ(system_inf("oem0.inf"), "; win10-x64\n" + shipped_inf_);
  // pnputil was handed the package in the program folder, which stays as it was.
  EXPECT_EQ(tree_of(shipped()), shipped_before);
  // Nothing was bound: no burn-mode device is plugged in, and the log says so before the success.
  std::string lines = log.taken();
  EXPECT_NE(
      lines.find("tarnbolt_driver: Ruvel driver missing, auto install from " + shipped() + "/win10-x64/Ruvel.inf"),
      std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("copying driver files"), std::string::npos) << lines;
  size_t staged = lines.find("tarnbolt_driver: Ruvel driver staged but not bound yet (device absent)");
  size_t success = lines.find("tarnbolt_driver: Ruvel driver installed successfully");
  ASSERT_NE(staged, std::string::npos) << lines;
  ASSERT_NE(success, std::string::npos) << lines;
  EXPECT_LT(staged, success);
  EXPECT_NE(lines.find("tarnbolt_driver: Ruvel driver check, installed=false"), std::string::npos) << lines;
  EXPECT_FALSE(tarnbolt_driver::tarnbolt_driver_is_installed());

  // The device arrives later: the plug-and-play manager binds the staged driver to it.
  compat::device_node_s node = burn_mode_device();
  ASSERT_TRUE(compat::save_device_node(node));
  compat::device_node_s other = burn_mode_device();
  other.instance_id = "USB\\VID_6C1D&PID_2017\\0001";
  other.hardware_ids = {"USB\\VID_6C1D&PID_2017"};
  other.compatible_ids.clear();
  {
    elevated_scope_s system;
    EXPECT_EQ(compat::bind_staged_driver(other), static_cast<DWORD>(ERROR_NOT_FOUND));
    ASSERT_EQ(compat::bind_staged_driver(node), static_cast<DWORD>(ERROR_SUCCESS));
  }
  EXPECT_TRUE(tarnbolt_driver::tarnbolt_driver_is_installed());
  EXPECT_EQ(node.service, "Ruvel");
}

TEST_F(driver_install_test, a_present_burn_mode_device_gets_the_driver_and_the_check_sees_it) {
  ship();
  ASSERT_TRUE(compat::save_device_node(burn_mode_device()));
  ASSERT_FALSE(tarnbolt_driver::tarnbolt_driver_is_installed());

  ASSERT_TRUE(tarnbolt_driver::install_driver_package(context_, nullptr));

  EXPECT_TRUE(tarnbolt_driver::tarnbolt_driver_is_installed());
  EXPECT_EQ(read_driver_value("0000", "MatchingDeviceId"), "usb\\vid_6c1d&pid_2018");
  EXPECT_EQ(read_driver_value("0000", "InfPath"), "oem0.inf");
  compat::device_node_s node;
  ASSERT_TRUE(compat::load_device_node(burn_mode_device().instance_id, node));
  EXPECT_EQ(node.service, "Ruvel");
  EXPECT_EQ(node.driver, "{36FC9E60-C465-11CF-8056-444553540000}\\0000");

  // Installing again keeps the one published INF and the one driver record.
  ASSERT_TRUE(tarnbolt_driver::install_driver_package(context_, nullptr));
  EXPECT_FALSE(fs::exists(host("C:\\Windows\\INF\\oem1.inf")));
  EXPECT_EQ(read_driver_value("0001", "InfPath"), "<no key>");
}

struct generation_case_s {
  const char *product_version;
  const char *chosen;
};

class driver_generation_test : public driver_install_test, public testing::WithParamInterface<generation_case_s> {};

void PrintTo(const generation_case_s &c, std::ostream *os) {
  *os << "version " << c.product_version << " chooses " << c.chosen;
}

TEST_P(driver_generation_test, the_product_version_chooses_the_package) {
  ship();
  context_.product_version = QString::fromLatin1(GetParam().product_version);
  ASSERT_TRUE(tarnbolt_driver::install_driver_package(context_, nullptr));
  EXPECT_EQ(system_inf("oem0.inf"), std::string("; ") + GetParam().chosen + "\n" + shipped_inf_);
}

INSTANTIATE_TEST_SUITE_P(versions, driver_generation_test,
                         testing::Values(generation_case_s{"11", "win11-x64"}, generation_case_s{"12", "win11-x64"},
                                         generation_case_s{"10", "win10-x64"}, generation_case_s{"8", "win10-x64"},
                                         generation_case_s{"10.0", "win10-x64"},
                                         generation_case_s{"Debian", "win10-x64"}, generation_case_s{"", "win10-x64"}),
                         [](const testing::TestParamInfo<generation_case_s> &info) {
                           return "version_" + test_support::test_name_from(info.param.product_version) + "_chooses_" +
                                  test_support::test_name_from(info.param.chosen);
                         });

struct pnputil_failure_s {
  unsigned exit_code;
  const char *text;
};

class driver_pnputil_failure_test : public driver_install_test,
                                    public testing::WithParamInterface<pnputil_failure_s> {};

void PrintTo(const pnputil_failure_s &c, std::ostream *os) { *os << "exit code " << c.exit_code; }

TEST_P(driver_pnputil_failure_test, an_exit_code_other_than_0_fails_with_that_code) {
  ship();
  ASSERT_TRUE(compat::save_device_node(burn_mode_device()));
  force_pnputil_exit_code(GetParam().exit_code);
  QString error;
  log_capture_s log;
  EXPECT_FALSE(tarnbolt_driver::install_driver_package(context_, &error));
  EXPECT_EQ(error, QString::fromUtf8(GetParam().text));
  std::string lines = log.taken();
  EXPECT_NE(lines.find("tarnbolt_driver: pnputil install failed, exit_code=" + std::to_string(GetParam().exit_code)),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("installed successfully"), std::string::npos) << lines;
}

INSTANTIATE_TEST_SUITE_P(codes, driver_pnputil_failure_test,
                         // 3010: installed, but a restart is needed; 0xE0000247: the driver store refused the package.
                         testing::Values(pnputil_failure_s{3010, "驱动安装失败（退出码 3010）"},
                                         pnputil_failure_s{1, "驱动安装失败（退出码 1）"},
                                         pnputil_failure_s{0xE0000247u, "驱动安装失败（退出码 3758096967）"}));

TEST_F(driver_install_test, a_missing_shipped_folder_fails_before_pnputil_runs) {
  QString error;
  EXPECT_FALSE(tarnbolt_driver::install_driver_package(context_, &error));
  EXPECT_EQ(error, QString::fromUtf8("未找到升级驱动文件: ") + context_.application_folder + "/Tool/usb-driver");
  EXPECT_FALSE(fs::exists(host("C:\\Windows\\INF\\oem0.inf")));
}

TEST_F(driver_install_test, a_missing_inf_for_the_chosen_generation_fails_with_its_path) {
  ship(true, false);
  context_.product_version = QStringLiteral("11");
  QString error;
  EXPECT_FALSE(tarnbolt_driver::install_driver_package(context_, &error));
  EXPECT_EQ(error,
            QString::fromUtf8("未找到升级驱动文件: ") + QString::fromStdString(shipped()) + "/win11-x64/Ruvel.inf");
  EXPECT_FALSE(fs::exists(host("C:\\Windows\\INF\\oem0.inf")));
}

}  // namespace
