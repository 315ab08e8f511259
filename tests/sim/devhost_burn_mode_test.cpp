// A camera in burn mode on the device host's command line: the burning tool switches a camera of
// the sample scenario into burn mode by its name and burns it, as the camera application runs it;
// between the runs the camera is unplugged and plugged by its name. After every step the camera
// is on the bus exactly as the step says (as itself, as its burn-mode device, or not at all),
// "--list" says the same, and at no moment are both of its nodes present.
#include "tool_process.h"

#include "burn_test_package.h"
#include "child_process.h"
#include "devhost/host_process.h"
#include "time_scale.h"

#include <compat/compat.h>
#include <compat/devhost.h>
#include <compat/device_nodes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tarnwick_test;

constexpr const char *camera = "VelkCam C614";
constexpr const char *burn_mode_name = "VelkCam C614 (burn mode)";
// The camera's USB device node; its burn-mode device has a node of its own under the burn-mode ids.
constexpr const char *camera_node_prefix = "USB\\VID_7A51&PID_C614\\";

enum class on_bus_e { camera, burn_mode, nothing };

const char *text_of(on_bus_e on_bus) {
  switch (on_bus) {
    case on_bus_e::camera: return "the camera";
    case on_bus_e::burn_mode: return "its burn-mode device";
    default: return "nothing";
  }
}

// The camera's present device nodes: as itself and as its burn-mode device.
struct nodes_s {
  int camera = 0;
  int burn_mode = 0;
};

nodes_s present_nodes() {
  nodes_s nodes;
  for (const compat::device_node_s &node : compat::load_device_nodes()) {
    if (!node.present) continue;
    if (node.instance_id.rfind(camera_node_prefix, 0) == 0) ++nodes.camera;
    if (node.description == burn_mode_name) ++nodes.burn_mode;
  }
  return nodes;
}

class devhost_burn_mode : public testing::Test {
 protected:
  void SetUp() override {
    root_ = getenv("COMPAT_ROOT");
    folder_ = root_ + "/data/tool";
    std::string error;
    ASSERT_TRUE(install_configured_tool(folder_, error)) << error;
    ASSERT_TRUE(host_.start(test_support::program_folder(), DEVHOST_SAMPLE_SCENARIO, error)) << error;
  }
  void TearDown() override {
    if (host_.running()) host_.stop();
  }

  int command(const std::vector<std::string> &args, std::string *output = nullptr) {
    return devhost::run_devhost(test_support::program_folder(), args, output);
  }

  // The tool switches the camera into burn mode by its name and burns the package: the loader
  // stage only (its main stage finds nothing to burn and fails), or the whole firmware.
  int burn(bool whole_firmware) {
    const std::string package = root_ + "/firmware.pkg";
    burn_test_package::package_s spec;
    spec.main_items = whole_firmware;
    std::string error;
    EXPECT_TRUE(burn_test_package::write_package(package, spec, error)) << error;
    host_window window;
    run_result_s r = run_tool(
        folder_ + "/" + tool_name, {host_title, camera, package}, &window, [this] { watch(); }, 180000);
    EXPECT_FALSE(r.timed_out);
    if (HasFailure()) std::cerr << "---- tool log ----\n" << r.log << "\n";
    return r.exit_code;
  }

  // Samples the camera's nodes: the most of them present at one moment.
  void watch() {
    const nodes_s nodes = present_nodes();
    most_at_once_ = std::max(most_at_once_, nodes.camera + nodes.burn_mode);
  }

  // What "--list" shows of the camera.
  bool listed(on_bus_e &on_bus, std::string &text) {
    if (command({"--list"}, &text) != 0) return false;
    auto state = compat::devhost::parse_state(text);
    if (!state) return false;
    const bool as_camera = std::any_of(state->cameras.begin(), state->cameras.end(),
                                       [](const compat::devhost::camera_s &c) { return c.name == camera; });
    size_t as_burn_mode = 0;
    for (size_t at = 0; (at = text.find(std::string("\nname ") + burn_mode_name + "\n", at)) != std::string::npos; ++at)
      ++as_burn_mode;
    if (as_camera + as_burn_mode > 1) return false;
    on_bus = as_camera ? on_bus_e::camera : as_burn_mode ? on_bus_e::burn_mode : on_bus_e::nothing;
    return true;
  }

  // Waits until the camera is on the bus as expected (a camera that a burn hands back comes after
  // the tool's end); then its nodes and the list say the same.
  void expect_on_bus(on_bus_e expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(test_support::scaled_ms(10000));
    on_bus_e on_bus = on_bus_e::nothing;
    std::string text;
    nodes_s nodes;
    for (;;) {
      watch();
      nodes = present_nodes();
      const bool ok = listed(on_bus, text);
      const nodes_s wanted{expected == on_bus_e::camera ? 1 : 0, expected == on_bus_e::burn_mode ? 1 : 0};
      if (ok && on_bus == expected && nodes.camera == wanted.camera && nodes.burn_mode == wanted.burn_mode) return;
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "expected " << text_of(expected) << " on the bus; the list shows " << text_of(on_bus)
                  << ", present nodes: camera " << nodes.camera << ", burn mode " << nodes.burn_mode << "\n"
                  << text;
  }

  std::string root_, folder_;
  devhost::host_process host_;
  int most_at_once_ = 0;
};

TEST_F(devhost_burn_mode, a_camera_in_burn_mode_is_unplugged_and_plugged_by_its_name_and_never_shows_twice) {
  enum class action_e { failing_burn, whole_burn, unplug, plug };
  struct step_s {
    const char *what;
    action_e action;
    int exit_code;
    on_bus_e after;
  };
  const step_s steps[] = {
      {"a failed burn leaves the camera in burn mode", action_e::failing_burn, 32, on_bus_e::burn_mode},
      {"unplugged by the camera's name, its burn-mode device goes", action_e::unplug, 0, on_bus_e::nothing},
      {"unplugged again: nothing is plugged in", action_e::unplug, 1, on_bus_e::nothing},
      {"plugged by its name, the camera boots as itself", action_e::plug, 0, on_bus_e::camera},
      {"plugged again while it is there", action_e::plug, 1, on_bus_e::camera},
      {"another failed burn", action_e::failing_burn, 32, on_bus_e::burn_mode},
      {"plugged by its name while in burn mode: the camera comes back", action_e::plug, 0, on_bus_e::camera},
      {"the retry burns the firmware and hands the camera back", action_e::whole_burn, 0, on_bus_e::camera},
      {"a failed burn after a good one", action_e::failing_burn, 32, on_bus_e::burn_mode},
      {"unplugged by its name once more", action_e::unplug, 0, on_bus_e::nothing},
      {"and plugged: the camera again", action_e::plug, 0, on_bus_e::camera},
  };
  expect_on_bus(on_bus_e::camera);
  for (const step_s &step : steps) {
    SCOPED_TRACE(step.what);
    int code = -1;
    switch (step.action) {
      case action_e::failing_burn:
      case action_e::whole_burn: code = burn(step.action == action_e::whole_burn); break;
      case action_e::unplug:
      case action_e::plug: code = command({step.action == action_e::plug ? "--plug" : "--unplug", camera}); break;
    }
    EXPECT_EQ(code, step.exit_code);
    expect_on_bus(step.after);
    EXPECT_LE(most_at_once_, 1) << "the camera and its burn-mode device were present at once";
    most_at_once_ = 0;
  }
}

}  // namespace
