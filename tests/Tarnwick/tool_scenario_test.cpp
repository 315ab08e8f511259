// The tool as the camera application runs it: a real process per run, the device host serving
// the simulated devices in a process of its own, the host window in the test's process. Each
// scenario is judged by the progress the tool posts to the host window, its exit code and what the
// devices saw.
#include "tool_process.h"

#include "burn_test_package.h"
#include "child_process.h"
#include "devhost/host_process.h"

#include <compat/compat.h>
#include <compat/devhost.h>
#include <dbt.h>
#include <pkgtool_lib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tarnwick_test;
using burn_test_package::package_s;
using burn_test_package::partition_s;

constexpr const char *tool_title = "VelkBurn T1";
constexpr const char *camera_name = "VelkCam B717";

// A camera with the update unit at node 2 and a storage volume E:.
const char *const camera_scenario = R"({
  "cameras": [{
    "name": "VelkCam B717", "vid": "7A51", "pid": "B717", "serial": "B717A2411000042",
    "extension_units": [
      {"guid": "{6C1D2018-6311-4A2E-BA2C-6890EB334016}", "unit_id": 2, "num_controls": 1, "controls": "01"}
    ],
    "formats": [{"subtype": "MJPG", "width": 640, "height": 480, "fps": [30]}],
    "storage": {"letter": "E", "version": "V2.1.7"}
  }]
})";

struct unit_s {
  std::string path;
  std::string name;
};

class tool_scenario : public testing::Test {
 protected:
  void SetUp() override {
    root_ = getenv("COMPAT_ROOT");
    folder_ = root_ + "/data/tool";
    std::string error;
    ASSERT_TRUE(install_configured_tool(folder_, error)) << error;
    package_ = root_ + "/firmware.pkg";
  }
  void TearDown() override {
    if (host_.running()) host_.stop();
    if (HasFailure() || getenv("TARNWICK_TEST_LOGS")) {
      for (const auto &run : runs_) std::cerr << "---- tool log ----\n" << run.log << "\n";
    }
  }
  void start_host(const std::string &scenario = "{}") {
    const std::string file = root_ + "/scenario.json";
    std::ofstream(file) << scenario;
    std::string error;
    ASSERT_TRUE(host_.start(test_support::program_folder(), file, error)) << error;
  }
  void package(const package_s &spec = {}) {
    std::string error;
    ASSERT_TRUE(burn_test_package::write_package(package_, spec, error)) << error;
  }
  enum class damage_e { none, cut_short, engine_byte, kernel_byte };
  // What a broken download or a bad disk does to the package file.
  void damage_package(damage_e damage) {
    if (damage == damage_e::none) return;
    pkgtool::bytes data;
    ASSERT_TRUE(pkgtool::read_file(package_, data));
    if (damage == damage_e::cut_short) {
      data.resize(data.size() / 2);
    } else {
      pkgtool::package_info info;
      std::string error;
      ASSERT_TRUE(pkgtool::read_package(data, info, &error)) << error;
      const char *name = damage == damage_e::engine_byte ? "dorvat" : "kernel";
      auto item = std::find_if(info.items.begin(), info.items.end(), [&](const auto &i) { return i.name == name; });
      ASSERT_NE(item, info.items.end());
      data[info.data_base + item->data_offset + item->item_len / 2] ^= 0x10;
    }
    ASSERT_TRUE(pkgtool::write_file(package_, data));
  }
  std::string program() const { return folder_ + "/" + tool_name; }
  run_result_s run(const std::vector<std::string> &args, const std::function<void()> &tick = {},
                   int timeout_ms = 60000) {
    runs_.push_back(run_tool(program(), args, &window_, tick, timeout_ms));
    return runs_.back();
  }
  // The tool is up once its window carries the configured title: its notices are registered.
  bool tool_ready() const { return FindWindowA(nullptr, tool_title) != nullptr; }
  // Plugs a burn-mode unit once the tool is ready; the tick of run().
  std::function<void()> plug_when_ready(const std::string &unit, const std::string &options, bool *plugged) {
    return [this, unit, options, plugged] {
      if (*plugged || !tool_ready()) return;
      *plugged = true;
      units_.push_back({verb("burn.plug", unit, options), unit});
    };
  }
  std::vector<std::pair<uint32_t, uint32_t>> runs_of(const std::string &unit) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    std::istringstream lines(verb("burn.runs", unit));
    for (uint32_t a = 0, b = 0; lines >> a >> b;) out.emplace_back(a, b);
    return out;
  }
  int private_id(const std::string &unit) {
    const std::string area = verb("burn.private", unit);
    return area.empty() ? -1 : static_cast<unsigned char>(area[0]);
  }
  // The value the platform's compatibility layer records for the program, under the user's key;
  // the key stays open for the test's checks.
  static HKEY record_compatibility_value(const std::string &exe) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return nullptr;
    const char data[] = "$ IgnoreFreeLibrary<dorvat.dll>";
    if (RegSetValueExA(key, exe.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(data), sizeof data) !=
        ERROR_SUCCESS) {
      RegCloseKey(key);
      return nullptr;
    }
    return key;
  }
  static bool in_order(const std::string &log, const std::vector<std::string> &texts) {
    size_t at = 0;
    for (const auto &t : texts) {
      size_t found = log.find(t, at);
      if (found == std::string::npos) return false;
      at = found + t.size();
    }
    return true;
  }

  std::string root_, folder_, package_;
  devhost::host_process host_;
  host_window window_;
  std::vector<run_result_s> runs_;
  std::vector<unit_s> units_;
};

TEST_F(tool_scenario, wrong_argument_counts_end_with_1000_and_a_second_instance_with_1002) {
  package();
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{host_title}, std::vector<std::string>{host_title, "a", "b", package_}}) {
    run_result_s r = run(args);
    EXPECT_EQ(r.exit_code, 1000) << args.size() + 1;
    EXPECT_NE(r.log.find("Err: __argc = " + std::to_string(args.size() + 1)), std::string::npos) << r.log;
  }
  // A first instance waits for a device; a second one, even with wrong arguments, ends with 1002.
  start_host();
  bool second_ran = false;
  run_result_s second;
  run_result_s first = run({host_title, package_}, [&] {
    if (second_ran || !tool_ready()) return;
    second_ran = true;
    second = run_tool(program(), {host_title}, nullptr);
    // The first one is then ended from outside, as the camera application does.
    PostMessageA(FindWindowA(nullptr, tool_title), WM_CLOSE, 0, 0);
  });
  ASSERT_TRUE(second_ran);
  EXPECT_EQ(second.exit_code, 1002);
  EXPECT_NE(second.log.find("Tarnbolt 81535068 already run"), std::string::npos) << second.log;
  EXPECT_EQ(first.exit_code, 2) << "a close request ends the dialog through its Exit command";
  EXPECT_FALSE(fs::exists(folder_ + "/dorvat.dll")) << "the dialog's clean-up deletes the engine it took out";
}

TEST_F(tool_scenario, a_bad_package_a_missing_notice_class_and_update_command_failures_end_with_their_codes) {
  start_host(camera_scenario);
  struct case_s {
    const char *name;
    package_s spec;
    bool package_exists;
    std::vector<std::string> args;
    int code;
    const char *log;
    damage_e damage = damage_e::none;
    const char *also_log = nullptr;
  };
  package_s no_engine;
  no_engine.with_engine = false;
  package_s broken_engine;
  broken_engine.engine_corrupt = true;
  const std::string missing = root_ + "/missing.pkg";
  const case_s cases[] = {
      {"package without the engine", no_engine, true, {host_title, package_}, 1001, "not find dorvat"},
      {"engine item that is no library",
       broken_engine,
       true,
       {host_title, package_},
       1001,
       "get_Interface burncore_if failed"},
      {"missing package", {}, false, {host_title, missing}, 1001, "file not exist"},
      // A damaged package keeps the extractor's line and says what is wrong with it; an engine
      // taken out of one is not loaded.
      {"package cut short",
       {},
       true,
       {host_title, package_},
       1001,
       "not find dorvat",
       damage_e::cut_short,
       "is damaged: its items or names lie outside the file"},
      {"package with a changed byte in its engine",
       {},
       true,
       {host_title, package_},
       1001,
       "not find dorvat",
       damage_e::engine_byte,
       "is damaged: its engine item sums to"},
      {"empty device text", {}, true, {host_title, "", package_}, 1003, "error device name"},
      {"lower-case drive letter", {}, true, {host_title, "e", package_}, 1001, "invalid disk"},
      {"drive that cannot be opened", {}, true, {host_title, "Q", package_}, 1003, "Err: open_usb Q failed"},
      {"camera name nobody has", {}, true, {host_title, "VelkCam Nobody", package_}, 1003, "uvc_index 0xff"},
      // After a failed extraction the update command stops before the camera; after a failed
      // binding with the files in place it still runs, and its own failure's code is the last.
      {"failed extraction and a camera name",
       no_engine,
       true,
       {host_title, camera_name, package_},
       1001,
       "please manually restart the tool"},
      {"failed binding and a failing camera name",
       broken_engine,
       true,
       {host_title, "VelkCam Nobody", package_},
       1003,
       "uvc_run_update_cmd  VelkCam Nobody failed."},
      {"failed binding and a lower-case drive", broken_engine, true, {host_title, "e", package_}, 1001, "invalid disk"},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(package_);
    if (c.package_exists) package(c.spec);
    damage_package(c.damage);
    run_result_s r = run(c.args);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_NE(r.log.find(c.log), std::string::npos) << r.log;
    if (c.also_log) {
      EXPECT_NE(r.log.find(c.also_log), std::string::npos) << r.log;
    }
    if (c.damage == damage_e::none) {
      EXPECT_EQ(r.log.find("is damaged"), std::string::npos) << r.log;
    } else {
      EXPECT_EQ(r.log.find("burncore_if failed"), std::string::npos) << "a damaged engine is not loaded";
    }
    EXPECT_TRUE(window_.posts.empty());
  }
  // Nothing of the failures touched the camera: no burn-mode device came.
  EXPECT_EQ(verb("burn.list", ""), "");

  // A failed binding with a camera that takes the update control: the camera is switched, and the
  // start-up's 1001 stays the exit code.
  fs::remove(package_);
  package(broken_engine);
  run_result_s r = run({host_title, camera_name, package_});
  EXPECT_EQ(r.exit_code, 1001);
  EXPECT_NE(r.log.find("Found UVC extension unit"), std::string::npos) << r.log;
  EXPECT_NE(verb("burn.list", ""), "") << "the camera came back as a burn-mode device";
}

TEST_F(tool_scenario, a_failing_notice_registration_ends_with_1001) {
  // The machine's notice registrations are used up by this process, so the tool's own fails.
  start_host();
  package();
  std::vector<HDEVNOTIFY> taken;
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  for (;;) {
    HDEVNOTIFY n = RegisterDeviceNotificationA(window_.hwnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!n) break;
    taken.push_back(n);
    ASSERT_LT(taken.size(), 100000u);
  }
  run_result_s r = run({host_title, package_});
  for (HDEVNOTIFY n : taken) UnregisterDeviceNotification(n);
  EXPECT_EQ(r.exit_code, 1001);
  EXPECT_NE(r.log.find("Err: RegisterDeviceNotification FAIL."), std::string::npos) << r.log;
}

}  // namespace

namespace {

// What every burn through both stages shows in the tool's log, in this order.
const std::vector<std::string> both_stages = {"STAGE_POL\n", "usb_id=ff", "POL usb_id=0\n", "STAGE_POL...",
                                              "STAGE_POM\n", "usb_id=00", "POM usb_id=2\n", "STAGE_POM..."};

class tool_burn : public tool_scenario {
 protected:
  // The unit's loader and main programs ran, the id byte says main stage, and the posts rise.
  void expect_both_stages(const run_result_s &r, const std::string &unit) {
    EXPECT_TRUE(in_order(r.log, both_stages)) << r.log;
    // The loader's two programs first; a main stage that burns runs its own after them.
    auto runs = runs_of(unit);
    if (runs.size() > 2) runs.resize(2);
    EXPECT_EQ(runs, (std::vector<std::pair<uint32_t, uint32_t>>{{0x80100000u, 0}, {0x80200000u, 1}}));
    EXPECT_EQ(private_id(unit), 2);
    ASSERT_GE(window_.posts.size(), 2u);
    EXPECT_EQ(window_.posts[0], 1);
    EXPECT_EQ(window_.posts[1], 2);
    EXPECT_TRUE(std::is_sorted(window_.posts.begin(), window_.posts.end())) << "progress never goes back";
  }
  // The package burns whole from the loader stage of the unit "burner": exit 0 and full progress.
  void expect_full_burn_from_loader() {
    bool plugged = false;
    run_result_s r = run({host_title, package_}, plug_when_ready("burner", "stage=loader", &plugged), 120000);
    ASSERT_TRUE(plugged);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.log;
    expect_both_stages(r, "burner");
    ASSERT_FALSE(window_.posts.empty());
    EXPECT_EQ(window_.posts.back(), 100);
  }
};

TEST_F(tool_burn, a_loader_stage_device_is_burned_through_both_stages_and_the_engine_error_ends_with_32) {
  start_host();
  package();  // loader-stage programs only: the main stage finds nothing to burn and fails
  bool plugged = false;
  run_result_s r = run({host_title, package_}, plug_when_ready("burner", "stage=loader", &plugged));
  ASSERT_TRUE(plugged);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 32);
  expect_both_stages(r, "burner");
  EXPECT_NE(r.log.find("DORVAT_ERROR"), std::string::npos);
}

TEST_F(tool_burn, a_main_stage_that_returns_without_a_result_ends_the_tool_with_32) {
  start_host();
  package_s nothing;
  nothing.dump_selector = 3;  // the main stage's dispatch runs no flow and returns success
  package(nothing);
  bool plugged = false;
  run_result_s r = run({host_title, package_}, plug_when_ready("burner", "stage=loader", &plugged));
  ASSERT_TRUE(plugged);
  EXPECT_FALSE(r.timed_out) << "never a hang";
  EXPECT_EQ(r.exit_code, 32);
  expect_both_stages(r, "burner");
  EXPECT_TRUE(in_order(r.log, {"DORVAT_RUNNING", "slot 2 ended ret=0", "the main stage ended without a result"}))
      << r.log;
  EXPECT_EQ(r.log.find("DORVAT_ERROR"), std::string::npos) << "no engine message ended it";
  EXPECT_EQ(runs_of("burner").size(), 2u) << "the main stage ran no program of its own";
}

TEST_F(tool_burn, the_camera_named_on_the_command_line_is_switched_by_its_extension_unit_and_burned) {
  start_host(camera_scenario);
  package_s full;
  full.main_items = true;
  package(full);
  run_result_s r = run({host_title, camera_name, package_}, {}, 120000);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_FALSE(window_.posts.empty());
  EXPECT_EQ(window_.posts.back(), 100);
  EXPECT_TRUE(std::is_sorted(window_.posts.begin(), window_.posts.end()));
  EXPECT_TRUE(in_order(r.log, {"Try to open UVC device", "uvc_name VelkCam B717", "Found UVC extension unit"}))
      << r.log;
  EXPECT_EQ(r.log.find("vendor command"), std::string::npos) << "no vendor command on the camera-name path";
  // The camera came back as its burn-mode unit (named by its device path) and went through both stages.
  EXPECT_TRUE(in_order(r.log, both_stages)) << r.log;
}

TEST_F(tool_burn, a_drive_letter_gets_the_five_vendor_commands_in_order_and_the_camera_is_burned) {
  start_host(camera_scenario);
  package_s full;
  full.main_items = true;
  package(full);
  run_result_s r = run({host_title, "E", package_}, {}, 120000);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_FALSE(window_.posts.empty());
  EXPECT_EQ(window_.posts.back(), 100);
  EXPECT_TRUE(std::is_sorted(window_.posts.begin(), window_.posts.end()));
  EXPECT_TRUE(
      in_order(r.log, {"disk=[E]", "vendor command do_cmd_get_status 0xF0", "vendor command do_cmd_get_ver_info 0xF1",
                       "vendor command do_cmd_get_swinfo 0xF2", "vendor command do_cmd_get_hwinfo 0xF4",
                       "reboot and update firmware", "vendor command do_cmd_pkg_update 0xF8"}))
      << r.log;
  EXPECT_TRUE(in_order(r.log, both_stages)) << r.log;
  EXPECT_EQ(r.log.find("uvc_name"), std::string::npos);
}

TEST_F(tool_burn, the_compatibility_restart_runs_a_copy_with_the_same_arguments_and_ends_with_its_code) {
  start_host();
  const std::string spaced = root_ + "/My Firmware/fw update 1.pkg";
  fs::create_directories(fs::path(spaced).parent_path());
  package_ = spaced;
  package();
  const std::string exe = compat::platform_path(fs::canonical(program()).string());
  HKEY key = record_compatibility_value(exe);
  ASSERT_NE(key, nullptr);

  bool plugged = false;
  run_result_s r = run({host_title, package_}, plug_when_ready("burner", "stage=loader", &plugged));
  ASSERT_TRUE(plugged) << "the copy came up with the spaced package path";
  EXPECT_EQ(r.exit_code, 32) << "the first process ends with the copy's code";
  EXPECT_NE(r.log.find("delect IgnoreFreeLibrary<dorvat.dll>"), std::string::npos) << r.log;
  EXPECT_TRUE(in_order(r.log, both_stages)) << r.log;
  char value[64] = {};
  DWORD size = sizeof value;
  EXPECT_NE(RegQueryValueExA(key, exe.c_str(), nullptr, nullptr, reinterpret_cast<BYTE *>(value), &size), ERROR_SUCCESS)
      << "the value is deleted";
  RegCloseKey(key);
  EXPECT_EQ(window_.posts.size() >= 2 ? window_.posts[0] : 0, 1) << "the copy posts to the same host window";
}

TEST_F(tool_burn, a_device_unplugged_during_its_loader_stage_ends_the_tool_with_32) {
  start_host();
  package_s slow;
  slow.init_delay_ms = 60000;  // the loader waits for a run flag that comes too late
  package(slow);
  bool plugged = false, pulled = false;
  auto plug = plug_when_ready("burner", "stage=loader", &plugged);
  run_result_s r = run({host_title, package_}, [&] {
    plug();
    if (plugged && !pulled && !runs_of("burner").empty()) {
      pulled = true;
      verb("burn.unplug", units_.front().path);
    }
  });
  ASSERT_TRUE(pulled);
  EXPECT_FALSE(r.timed_out) << "never a hang";
  EXPECT_EQ(r.exit_code, 32);
  EXPECT_EQ(r.log.find("STAGE_POM"), std::string::npos);
}

TEST_F(tool_burn, a_device_that_never_comes_back_in_its_main_stage_ends_the_tool_with_32) {
  start_host();
  package();
  bool plugged = false, pulled = false;
  auto plug = plug_when_ready("burner", "stage=loader", &plugged);
  run_result_s r = run({host_title, package_}, [&] {
    plug();
    if (!plugged || pulled) return;
    // The main-stage device arrives on a new path: it is taken away before the tool reads it.
    std::istringstream paths(verb("burn.list", ""));
    for (std::string path; std::getline(paths, path);) {
      if (path.empty() || path == units_.front().path) continue;
      pulled = true;
      verb("burn.unplug", path);
    }
  });
  ASSERT_TRUE(pulled);
  EXPECT_FALSE(r.timed_out) << "never a hang";
  EXPECT_EQ(r.exit_code, 32);
  EXPECT_NE(r.log.find("did not come back in its main stage within 3000 ms"), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("STAGE_POM..."), std::string::npos);
}

TEST_F(tool_burn, a_second_device_in_a_busy_stage_slot_is_refused_and_left_untouched) {
  start_host();
  package_s slow;
  slow.init_delay_ms = 1000;  // the first loader stage still runs when the second device arrives
  package(slow);
  bool first = false, second = false;
  auto plug_first = plug_when_ready("first", "stage=loader", &first);
  run_result_s r = run({host_title, package_}, [&] {
    plug_first();
    if (first && !second && !runs_of("first").empty()) {
      second = true;
      units_.push_back({verb("burn.plug", "second", "stage=loader"), "second"});
    }
  });
  ASSERT_TRUE(second);
  EXPECT_EQ(r.exit_code, 32);
  EXPECT_NE(r.log.find("slot 0 busy, device"), std::string::npos) << r.log;
  EXPECT_EQ(private_id("second"), 0xFF) << "the refused device's id byte is not written";
  EXPECT_TRUE(runs_of("second").empty());
  EXPECT_EQ(runs_of("first").size(), 2u) << "the running slot went on";
}

}  // namespace

namespace {

TEST_F(tool_scenario, the_window_title_comes_from_tools_cfg_json) {
  package();
  struct case_s {
    const char *json;  // nullptr: no file
    const char *title;
  };
  const case_s cases[] = {{R"({"TOOLS": {"name": "VelkBurn", "ver": "V3.0"}})", "VelkBurn V3.0"},
                          {R"({"TOOLS": {"name": "", "ver": ""}})", "Tarnwick ver2.3.1"},
                          {R"({"TOOLS": {"name": "OnlyName", "ver": ""}})", "OnlyName "},
                          {nullptr, "Tarnwick"}};
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove(folder_ + "/tools_cfg.json");
    if (c.json) std::ofstream(folder_ + "/tools_cfg.json") << c.json;
    bool seen = false;
    run_result_s r = run(
        {host_title, package_},
        [&] {
          HWND tool = FindWindowA(nullptr, c.title);
          // The start-up is over once the engine is beside the tool.
          if (seen || !tool || !fs::exists(folder_ + "/dorvat.dll")) return;
          seen = true;
          PostMessageA(tool, WM_CLOSE, 0, 0);
        },
        20000);
    EXPECT_TRUE(seen);
    EXPECT_EQ(r.exit_code, 2);
  }
}

}  // namespace

namespace {

TEST_F(tool_burn, a_main_stage_device_the_tool_did_not_prepare_gets_no_thread_and_the_tool_waits_on) {
  start_host();
  package();
  bool plugged = false, closed = false;
  auto plug = plug_when_ready("stranger", "stage=main", &plugged);
  run_result_s r = run({host_title, package_}, [&] {
    plug();
    if (!plugged || closed || current_log().find("Err: 0x00 != usb_id(255)") == std::string::npos) return;
    closed = true;
    PostMessageA(FindWindowA(nullptr, tool_title), WM_CLOSE, 0, 0);
  });
  ASSERT_TRUE(closed) << r.log;
  EXPECT_EQ(r.exit_code, 2) << "still waiting until it was closed";
  EXPECT_EQ(r.log.find("STAGE_POM..."), std::string::npos);
  EXPECT_EQ(private_id("stranger"), 0xFF) << "its id byte is not written";
  EXPECT_TRUE(window_.posts.empty());
}

}  // namespace

namespace {

TEST_F(tool_burn, a_full_burn_through_both_stages_ends_with_0_and_the_storage_holds_the_package) {
  start_host();
  package_s full;
  full.main_items = true;
  package(full);
  expect_full_burn_from_loader();
  for (const partition_s &p : burn_test_package::partitions(full)) {
    if (!p.with_image) continue;
    const std::vector<uint8_t> image = burn_test_package::partition_image(full, p.name);
    const std::string stored =
        verb("burn.peek", "burner", "3 " + std::to_string(p.start_sector * 512) + " " + std::to_string(image.size()));
    EXPECT_TRUE(stored == std::string(image.begin(), image.end())) << p.name;
  }
}

}  // namespace

namespace {

// An unsigned package with one changed byte in a partition's item: the device's check code agrees
// with what was sent, but the item's bytes do not add up to the hash the package records.
TEST_F(tool_burn, a_package_with_a_changed_byte_in_a_partition_ends_with_32) {
  start_host();
  package_s full;
  full.main_items = true;
  package(full);
  damage_package(damage_e::kernel_byte);
  bool plugged = false;
  run_result_s r = run({host_title, package_}, plug_when_ready("burner", "stage=loader", &plugged), 120000);
  ASSERT_TRUE(plugged);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 32) << r.log;
  EXPECT_NE(r.log.find("MsgInfo=[[218]"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("the package item kernel sums to"), std::string::npos) << r.log;
  EXPECT_LT(window_.posts.back(), 100);
}

// One changed item of an unsigned package, either a stored byte (the item's bytes no longer add
// up to the hash the package records) or a change that keeps the item's format: its plain bytes
// changed and coded again, the recorded hash left as it was. Each is taken out of the package and
// used by a different step; none may end in success.
struct changed_item_s {
  const char *name;  // a short row name for the test's name
  const char *item;
  enum class how_e { stored_byte, plain_text, plain_byte } how;
  const char *from;  // plain_text: the text replaced by `to`; plain_byte: unused
  const char *to;
  size_t at;           // plain_byte: the byte of the plain file changed (xor 0x01)
  int message;         // the engine's error the tool shows
  uint32_t codec = 0;  // when not 0, the codec word the item is coded under first (recode_item)
};

std::ostream &operator<<(std::ostream &out, const changed_item_s &row) { return out << row.name; }

const changed_item_s changed_items[] = {
    {"plug_cfg", "plug_cfg", changed_item_s::how_e::stored_byte, nullptr, nullptr, 0, 207},
    {"param_cfg", "param_cfg", changed_item_s::how_e::stored_byte, nullptr, nullptr, 0, 207},
    {"pom_init_item", "pom_init_item", changed_item_s::how_e::stored_byte, nullptr, nullptr, 0, 207},
    {"pom_main_item", "pom_main_item", changed_item_s::how_e::stored_byte, nullptr, nullptr, 0, 207},
    {"tailgon_item", "tailgon_item", changed_item_s::how_e::stored_byte, nullptr, nullptr, 0, 216},
    {"prevoke_item", "prevoke_item", changed_item_s::how_e::stored_byte, nullptr, nullptr, 0, 206},
    {"kernel", "kernel", changed_item_s::how_e::stored_byte, nullptr, nullptr, 0, 218},
    {"stor_type_item", "stor_type_item", changed_item_s::how_e::stored_byte, nullptr, nullptr, 0, 205},
    {"mmc_fmt_item", "mmc_fmt_item", changed_item_s::how_e::stored_byte, nullptr, nullptr, 0, 208},
    {"pod_mmc_item", "pod_mmc_item", changed_item_s::how_e::stored_byte, nullptr, nullptr, 0, 211},
    {"pot_reset_item", "pot_reset_item", changed_item_s::how_e::stored_byte, nullptr, nullptr, 0, 211},
    // Items coded under whole codec words are checked all the same.
    {"plug_cfg_0x103", "plug_cfg", changed_item_s::how_e::stored_byte, nullptr, nullptr, 0, 207, 0x103},
    {"stor_type_count_16", "stor_type_item", changed_item_s::how_e::stored_byte, nullptr, nullptr, 0, 205, 0x10},
    // The first value of the DRAM record, which goes to the device unread: 0xd0000000.
    {"dram_record_value", "param_cfg", changed_item_s::how_e::plain_text, "\"p0\": \"0xd0000000\"",
     "\"p0\": \"0xd0000001\"", 0, 207},
    // OPT p2 2 -> 0 turns the verification off.
    {"opt_p2_no_verify", "param_cfg", changed_item_s::how_e::plain_text, "\"p2\": \"0x2\"", "\"p2\": \"0x0\"", 0, 207},
    // The plug record's parameter address.
    {"plug_cfg_address", "plug_cfg", changed_item_s::how_e::plain_text, "\"0x80000000\"", "\"0x80000010\"", 0, 207},
    // A byte of the scan program's loaded section (its tag begins at byte 84, after the ELF
    // header and the one program header): the last byte of the tag's text.
    {"stor_type_section", "stor_type_item", changed_item_s::how_e::plain_byte, nullptr, nullptr, 0, 205},
    // An ELF header byte the reader does not use (e_flags).
    {"pot_reset_elf_header", "pot_reset_item", changed_item_s::how_e::plain_byte, nullptr, nullptr, 36, 211},
};

class tool_changed_item : public tool_burn, public testing::WithParamInterface<changed_item_s> {
 protected:
  // Changes the item as the row says; the item table, its hash included, stays as it was.
  void change_item(const changed_item_s &row) {
    pkgtool::bytes data;
    ASSERT_TRUE(pkgtool::read_file(package_, data));
    pkgtool::package_info info;
    std::string error;
    if (row.codec != 0) {
      ASSERT_TRUE(pkgtool::recode_item(data, row.item, row.codec, &error)) << error;
    }
    ASSERT_TRUE(pkgtool::read_package(data, info, &error)) << error;
    auto item = std::find_if(info.items.begin(), info.items.end(), [&](const auto &i) { return i.name == row.item; });
    ASSERT_NE(item, info.items.end());
    uint8_t *stored = data.data() + info.data_base + item->data_offset;
    if (row.how == changed_item_s::how_e::stored_byte) {
      stored[item->item_len / 2] ^= 0x10;
    } else {
      ASSERT_EQ(item->codec & ~0xFu, 0u) << "a plain coded item";
      pkgtool::rot_decode(stored, item->item_len, item->codec);
      if (row.how == changed_item_s::how_e::plain_text) {
        std::string text(reinterpret_cast<const char *>(stored), item->file_len);
        const size_t at = text.find(row.from);
        ASSERT_NE(at, std::string::npos) << text;
        ASSERT_EQ(std::strlen(row.from), std::strlen(row.to)) << "the item keeps its length";
        std::memcpy(stored + at, row.to, std::strlen(row.to));
      } else {
        size_t at = row.at;
        if (at == 0) {  // the tag's last character
          const size_t tag = 84;
          at = tag + std::strlen(reinterpret_cast<const char *>(stored + tag)) - 1;
        }
        ASSERT_LT(at, item->file_len);
        stored[at] ^= 0x01;
      }
      pkgtool::rot_encode(stored, item->item_len, item->codec);
    }
    ASSERT_TRUE(pkgtool::write_file(package_, data));
  }
};

TEST_P(tool_changed_item, the_burn_ends_with_the_steps_error_and_32) {
  const changed_item_s &row = GetParam();
  start_host();
  package_s full;
  full.main_items = true;
  package(full);
  change_item(row);
  bool plugged = false;
  run_result_s r = run({host_title, package_}, plug_when_ready("burner", "stage=loader", &plugged), 120000);
  ASSERT_TRUE(plugged);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 32) << r.log;
  EXPECT_NE(r.log.find("MsgInfo=[[" + std::to_string(row.message) + "]"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find(std::string("the package item ") + row.item + " sums to"), std::string::npos) << r.log;
  ASSERT_FALSE(window_.posts.empty());
  EXPECT_LT(window_.posts.back(), 100);
}

INSTANTIATE_TEST_SUITE_P(one_item, tool_changed_item, testing::ValuesIn(changed_items),
                         [](const testing::TestParamInfo<changed_item_s> &info) { return info.param.name; });

// An item whose codec word carries more than a count of 0 to 15: bits above the low byte (other
// codings beside the rotation) or the count 16 (words as they are). The item's stored bytes are
// coded under the whole word (the rotation takes its low byte) and the package records the word
// and the word sum of those bytes, as a packer writing such words does. Each burns.
struct codec_word_s {
  const char *name;
  const char *item;
  uint32_t codec;
};

std::ostream &operator<<(std::ostream &out, const codec_word_s &row) { return out << row.name; }

const codec_word_s codec_words[] = {
    {"plug_cfg_0x105_as_built", "plug_cfg", 0x105},  // bit 8 beside the built count 5: bytes and hash unchanged
    {"plug_cfg_0x103", "plug_cfg", 0x103},
    {"plug_cfg_count_16", "plug_cfg", 0x10},
    {"pom_main_count_16", "pom_main_item", 0x10},
    {"stor_type_0x110", "stor_type_item", 0x110},
    {"tailgon_0x203", "tailgon_item", 0x203},  // taken out to a file and written by the item writer
    {"kernel_0x105", "kernel", 0x105},         // a partition's item
};

class tool_codec_word : public tool_burn, public testing::WithParamInterface<codec_word_s> {};

TEST_P(tool_codec_word, the_package_burns) {
  const codec_word_s &row = GetParam();
  start_host();
  package_s full;
  full.main_items = true;
  package(full);
  pkgtool::bytes data;
  ASSERT_TRUE(pkgtool::read_file(package_, data));
  std::string error;
  ASSERT_TRUE(pkgtool::recode_item(data, row.item, row.codec, &error)) << error;
  ASSERT_TRUE(pkgtool::write_file(package_, data));
  expect_full_burn_from_loader();
}

INSTANTIATE_TEST_SUITE_P(allowed_codec, tool_codec_word, testing::ValuesIn(codec_words),
                         [](const testing::TestParamInfo<codec_word_s> &info) { return info.param.name; });

// A device program whose section without file bytes (.bss) names memory: past the end of the
// 32-bit address space, which is refused before any of the program reaches the device, or a large
// block inside it, which the program's loader clears and the burn goes on. The package itself is
// intact (its hash is made anew), the small ELF program's section header table is the only change.
struct big_bss_s {
  const char *name;
  const char *item;
  uint32_t entry;  // where the program's tagged section goes
  uint32_t address, size;
  int message;      // the engine's error, or 0: the package burns
  const char *why;  // the refusal's reason in the log
};

std::ostream &operator<<(std::ostream &out, const big_bss_s &row) { return out << row.name; }

const big_bss_s big_bss_rows[] = {
    {"pom_main_past_4_GiB", "pom_main_item", 0x80200000u, 0xFFFFF000u, 0xFFFF0000u, 207,
     "ends past the 32-bit address space"},
    {"stor_type_past_4_GiB", "stor_type_item", 0x81000000u, 0xFFFFFF00u, 0x101u, 205,
     "ends past the 32-bit address space"},
    {"pom_main_17_MiB", "pom_main_item", 0x80200000u, 0x84000000u, 17u << 20, 0, nullptr},
    {"stor_type_17_MiB", "stor_type_item", 0x81000000u, 0x82000000u, 17u << 20, 0, nullptr},
};

class tool_big_bss : public tool_burn, public testing::WithParamInterface<big_bss_s> {
 protected:
  // Turns the program's empty first section header into a .bss of the row's address and size,
  // and records the changed item's hash in the package as its builder would.
  void give_bss(const big_bss_s &row, size_t &elf_size) {
    pkgtool::bytes data;
    ASSERT_TRUE(pkgtool::read_file(package_, data));
    pkgtool::package_info info;
    std::string error;
    ASSERT_TRUE(pkgtool::read_package(data, info, &error)) << error;
    auto item = std::find_if(info.items.begin(), info.items.end(), [&](const auto &i) { return i.name == row.item; });
    ASSERT_NE(item, info.items.end());
    ASSERT_EQ(item->codec & ~0xFu, 0u);
    uint8_t *stored = data.data() + info.data_base + item->data_offset;
    pkgtool::rot_decode(stored, item->item_len, item->codec);
    auto get32 = [](const uint8_t *p) {
      return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    auto put32 = [](uint8_t *p, uint32_t v) {
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    uint8_t *sh = stored + get32(stored + 32);  // section header 0, the empty one
    ASSERT_EQ(get32(sh + 20), 0u);
    put32(sh + 4, 8);  // SHT_NOBITS
    put32(sh + 12, row.address);
    put32(sh + 20, row.size);
    pkgtool::rot_encode(stored, item->item_len, item->codec);
    elf_size = item->file_len;
    uint64_t table = 0;
    for (int i = 7; i >= 0; --i) table = table << 8 | data[104 + i];
    const size_t index = static_cast<size_t>(item - info.items.begin());
    put32(data.data() + table + index * 80 + 44, pkgtool::word_sum(stored, item->item_len));
    ASSERT_TRUE(pkgtool::write_file(package_, data));
  }
};

TEST_P(tool_big_bss, the_program_is_cleared_in_or_refused_before_any_of_it_is_sent) {
  const big_bss_s &row = GetParam();
  start_host();
  package_s full;
  full.main_items = true;
  full.pol_xfer_len = 0x10000;  // the loader stage clears 17 MiB in 272 writes, not in 278528
  package(full);
  size_t elf_size = 0;
  give_bss(row, elf_size);
  RecordProperty("elf_bytes", static_cast<int>(elf_size));
  bool plugged = false;
  run_result_s r = run({host_title, package_}, plug_when_ready("burner", "stage=loader", &plugged), 120000);
  ASSERT_TRUE(plugged);
  EXPECT_FALSE(r.timed_out);
  ASSERT_FALSE(window_.posts.empty());
  // Every command the device saw: the writes into the .bss, and whether the section went out.
  std::istringstream lines(verb("burn.commands", "burner"));
  size_t commands = 0;
  uint64_t cleared = 0;
  bool section_sent = false;
  for (uint64_t code = 0, address = 0, length = 0, flags = 0; lines >> code >> address >> length >> flags;) {
    ++commands;
    if (address == row.entry) section_sent = true;
    if (address >= row.address && address < uint64_t(row.address) + row.size) cleared += length;
  }
  EXPECT_GT(commands, 0u);
  if (row.message == 0) {
    EXPECT_EQ(r.exit_code, 0) << r.log;
    EXPECT_EQ(window_.posts.back(), 100);
    EXPECT_TRUE(section_sent);
    EXPECT_EQ(cleared, row.size) << "the .bss is cleared once, whole";
    return;
  }
  EXPECT_EQ(r.exit_code, 32) << r.log;
  EXPECT_NE(r.log.find("MsgInfo=[[" + std::to_string(row.message) + "]"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find(row.why), std::string::npos) << r.log;
  EXPECT_LT(window_.posts.back(), 100);
  EXPECT_FALSE(section_sent) << "the program's section was sent";
  EXPECT_EQ(cleared, 0u) << "a write into the .bss";
  for (const auto &[address, argument] : runs_of("burner")) EXPECT_NE(address, row.entry) << "the program ran";
}

INSTANTIATE_TEST_SUITE_P(device_program, tool_big_bss, testing::ValuesIn(big_bss_rows),
                         [](const testing::TestParamInfo<big_bss_s> &info) { return info.param.name; });

TEST_F(tool_burn, the_compatibility_restart_ends_with_the_copys_0_after_a_full_burn) {
  start_host();
  package_ = root_ + "/My Firmware/fw update 1.pkg";
  fs::create_directories(fs::path(package_).parent_path());
  package_s full;
  full.main_items = true;
  package(full);
  HKEY key = record_compatibility_value(compat::platform_path(fs::canonical(program()).string()));
  ASSERT_NE(key, nullptr);
  RegCloseKey(key);
  bool plugged = false;
  run_result_s r = run({host_title, package_}, plug_when_ready("burner", "stage=loader", &plugged), 120000);
  ASSERT_TRUE(plugged);
  EXPECT_EQ(r.exit_code, 0) << "the first process ends with the copy's code";
  EXPECT_NE(r.log.find("delect IgnoreFreeLibrary<dorvat.dll>"), std::string::npos);
  ASSERT_FALSE(window_.posts.empty());
  EXPECT_EQ(window_.posts.back(), 100);
}

}  // namespace

namespace {

TEST_F(tool_burn, a_device_unplugged_while_its_partitions_are_written_ends_the_tool_with_32) {
  start_host();
  package_s full;
  full.main_items = true;
  package(full);
  bool plugged = false, armed = false, pulled = false;
  std::string main_stage;
  auto plug = plug_when_ready("burner", "stage=loader", &plugged);
  run_result_s r = run(
      {host_title, package_},
      [&] {
        plug();
        if (!plugged || pulled) return;
        // The main-stage device stops at its second storage write (the tool waits 500 ms after an
        // arrival, so the fault is in place before the stage starts); once it stopped, it is
        // pulled: the burn cannot finish before the pull, however the machine is loaded.
        if (!armed) {
          std::istringstream paths(verb("burn.list", ""));
          for (std::string path; std::getline(paths, path);) {
            if (path.empty() || path == units_.front().path) continue;
            main_stage = path;
            armed = true;
            verb("burn.fault", path, "silent_after_writes=1");
          }
          return;
        }
        if (verb("burn.fault", main_stage, "keep=1").find(" silent=1") == std::string::npos) return;
        pulled = true;
        verb("burn.unplug", main_stage);
      },
      120000);
  ASSERT_TRUE(pulled);
  EXPECT_FALSE(r.timed_out) << "never a hang";
  EXPECT_EQ(r.exit_code, 32);
  EXPECT_NE(r.log.find("DORVAT_ERROR"), std::string::npos) << r.log;
  EXPECT_LT(window_.posts.back(), 100);
}

}  // namespace

namespace {

// The engine's watchdog allows 90 s without a transfer. The tool runs on a clock twenty times
// as fast (compat reads COMPAT_CLOCK_SCALE when a process starts), so the silence is noticed
// after about 4.5 s of the machine's time; the device host keeps the machine's clock.
TEST_F(tool_burn, a_device_that_stops_answering_while_its_partitions_are_written_ends_the_tool_with_32) {
  start_host();
  package_s full;
  full.main_items = true;
  package(full);
  bool plugged = false, silenced = false;
  auto plug = plug_when_ready("burner", "stage=loader", &plugged);
  ASSERT_TRUE(SetEnvironmentVariableA("COMPAT_CLOCK_SCALE", "20"));
  run_result_s r = run(
      {host_title, package_},
      [&] {
        plug();
        if (!plugged || silenced) return;
        // The main-stage device falls silent at its second storage write, once the writer stamped
        // the watchdog (the tool waits 500 ms after an arrival: the fault is in place in time).
        std::istringstream paths(verb("burn.list", ""));
        for (std::string path; std::getline(paths, path);) {
          if (path.empty() || path == units_.front().path) continue;
          silenced = true;
          verb("burn.fault", path, "silent_after_writes=1");
        }
      },
      120000);
  SetEnvironmentVariableA("COMPAT_CLOCK_SCALE", nullptr);
  ASSERT_TRUE(silenced);
  EXPECT_FALSE(r.timed_out) << "never a hang";
  EXPECT_EQ(r.exit_code, 32);
  // The watchdog's message: the transfer that never ended is reported as a transfer error.
  EXPECT_NE(r.log.find("MsgInfo=[[108] pom xfer error"), std::string::npos) << r.log;
  EXPECT_LT(window_.posts.back(), 100);
}

}  // namespace

namespace {

// A burn-mode device that arrives and answers nothing: the tool's stage query waits for the
// driver's 90 s and fails, the tool logs it and waits on, and the next device that arrives is
// burned. The device host and the tool run on a clock fifty times as fast (the driver's 90 s
// pass in 1.8 s of the machine's).
TEST_F(tool_burn, a_device_that_answers_no_query_is_logged_and_the_next_one_is_burned) {
  ASSERT_TRUE(SetEnvironmentVariableA("COMPAT_CLOCK_SCALE", "50"));
  start_host();
  std::ofstream(folder_ + "/tools_cfg.json")
      << R"({"TOOLS": {"name": "VelkBurn", "ver": "T1", "pom_wait_ms": "150000"}})";
  package_s full;
  full.main_items = true;
  package(full);
  std::string silent;
  bool next = false;
  run_result_s r = run(
      {host_title, package_},
      [&] {
        if (silent.empty() && tool_ready()) {
          // Plugged without its start, silenced, then started: the arrival notice comes after it.
          silent = verb("burn.plug", "silent", "stage=loader start=0");
          verb("burn.fault", silent, "silent=1");
          verb("burn.start", silent);
        }
        if (!silent.empty() && !next && current_log().find("Err: GetUsbMode ret=") != std::string::npos) {
          next = true;
          units_.push_back({verb("burn.plug", "burner", "stage=loader"), "burner"});
        }
      },
      120000);
  SetEnvironmentVariableA("COMPAT_CLOCK_SCALE", nullptr);
  ASSERT_TRUE(next) << r.log;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.log;
  EXPECT_TRUE(in_order(r.log, {"Err: GetUsbMode ret=", "STAGE_POL\n", "STAGE_POM\n"})) << r.log;
  EXPECT_EQ(private_id("silent"), 0xFF) << "the silent device was left as it came";
  EXPECT_TRUE(runs_of("silent").empty());
  expect_both_stages(r, "burner");
}

// A device that falls silent in the middle of its loader stage: the stage gives up after the
// driver's 90 s (1.8 s here) with 207, and the tool ends with 32.
TEST_F(tool_burn, a_device_falling_silent_in_its_loader_stage_ends_the_tool_with_32) {
  ASSERT_TRUE(SetEnvironmentVariableA("COMPAT_CLOCK_SCALE", "50"));
  start_host();
  package();
  bool plugged = false;
  run_result_s r = run({host_title, package_}, [&] {
    if (plugged || !tool_ready()) return;
    plugged = true;
    const std::string path = verb("burn.plug", "burner", "stage=loader start=0");
    verb("burn.fault", path, "silent_after=4");  // the stage query's three commands and one more
    verb("burn.start", path);
  });
  SetEnvironmentVariableA("COMPAT_CLOCK_SCALE", nullptr);
  ASSERT_TRUE(plugged);
  EXPECT_FALSE(r.timed_out) << "never a hang";
  EXPECT_EQ(r.exit_code, 32);
  EXPECT_TRUE(in_order(r.log, {"STAGE_POL...", "MsgInfo=[[207] init system failed"})) << r.log;
  EXPECT_EQ(r.log.find("STAGE_POM"), std::string::npos);
}

}  // namespace
