// Camera controls served by the device host: requests from this process travel over the host's
// request channel to the camera's model there and come back with the same results as in-process.
#include <gtest/gtest.h>

#include <cstring>

#include <child_process.h>

#include "camera_controls/host_service.h"
#include "devhost/device_host.h"
#include "devhost/request_server.h"
#include "devhost/scenario.h"
#include "platform/windows/controls/win_uvc_control.h"
#include "platform/windows/controls/win_xu_client_factory.h"

namespace {

using compat::camera::control_set_e;

// Another process drives the host's camera through the Windows layer: the host lists the camera
// with a capture filter that carries the controls, and its device nodes lead to a hub port that
// answers the camera's USB descriptors.
CHILD_ROLE(windows_layer_on_host_camera) {
  win_dshow::win_uvc_control control;
  if (!control.open(QString::fromStdString(args.at(1)))) return 11;
  if (control.device_path() != QString::fromStdString(args.at(0))) return 16;
  if (!control.set_value(hal::uvc_control_code_e::zoom, 300, false)) return 12;
  auto client = win_dshow::create_win_xu_client(&control, hal::device_model_e::B717);
  if (!client) return 13;
  if (!client->set_hdr(true) || !client->set_client_settings(hal::client_settings_mode_e::mute, 1)) return 14;
  bool hdr = false;
  if (!client->get_hdr(&hdr) || !hdr) return 15;
  return 0;
}

class host_controls_test : public testing::Test {
 protected:
  void SetUp() override {
    devhost::scenario_s scenario;
    std::string error;
    ASSERT_TRUE(devhost::load_scenario(DEVHOST_SAMPLE_SCENARIO, scenario, error)) << error;
    b717_ = scenario.cameras[1].device.path;
    b717_name_ = scenario.cameras[1].device.name;
    host_ = std::make_unique<devhost::device_host>(std::move(scenario));
    service_ = &host_->controls();
    server_ = std::make_unique<devhost::request_server>(*host_);
    ASSERT_TRUE(server_->start(error)) << error;
    ASSERT_TRUE(host_->publish());
  }
  void TearDown() override {
    server_->stop();
    host_->withdraw();
  }

  static KSP_NODE node_request(const GUID &set, ULONG id, ULONG flags, ULONG node) {
    KSP_NODE request;
    std::memset(&request, 0, sizeof request);
    request.Property.Set = set;
    request.Property.Id = id;
    request.Property.Flags = flags;
    request.NodeId = node;
    return request;
  }

  std::string b717_;
  std::string b717_name_;
  sim_camera::camera_controls_service *service_ = nullptr;
  std::unique_ptr<devhost::device_host> host_;
  std::unique_ptr<devhost::request_server> server_;
};

TEST_F(host_controls_test, uvc_requests_reach_the_hosts_model) {
  auto controls = compat::camera::camera_controls_of(b717_);
  ASSERT_TRUE(controls);
  compat::camera::control_range_s range;
  ASSERT_EQ(controls->range(control_set_e::camera_control, 0, range), S_OK);
  EXPECT_EQ(range.min, -170);
  EXPECT_EQ(range.step, 1);
  ASSERT_EQ(controls->set(control_set_e::camera_control, 0, -20, 2), S_OK);
  EXPECT_EQ(service_->model(b717_)->uvc(control_set_e::camera_control, 0)->value, -20);
  LONG value = 0, flags = 0;
  ASSERT_EQ(controls->get(control_set_e::camera_control, 0, value, flags), S_OK);
  EXPECT_EQ(value, -20);
  EXPECT_EQ(flags, 2);
  EXPECT_EQ(controls->set(control_set_e::camera_control, 0, 171, 2), E_INVALIDARG);
  EXPECT_EQ(controls->set(control_set_e::video_proc_amp, 7, 2805, 2), E_INVALIDARG);  // off the 10 K step
  EXPECT_EQ(controls->range(control_set_e::video_proc_amp, 12, range), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
}

TEST_F(host_controls_test, extension_unit_requests_keep_their_bytes_and_counts) {
  auto controls = compat::camera::camera_controls_of(b717_);
  ASSERT_TRUE(controls);
  // The vendor unit is the second extension unit (node 3), after the update unit at node 2.
  const GUID vendor = sim_camera::vendor_unit_guid(0x7A51, 0xB717);

  ULONG returned = 0;
  EXPECT_EQ(controls->ks_property(node_request(vendor, 9, 0x10000001, 3), nullptr, 0, returned),
            HRESULT_FROM_WIN32(ERROR_MORE_DATA));
  EXPECT_EQ(returned, 60u);

  char command[60] = "sleep 1";
  ASSERT_EQ(controls->ks_property(node_request(vendor, 9, 0x10000002, 3), command, sizeof command, returned), S_OK);
  EXPECT_TRUE(service_->model(b717_)->vendor_state().sleep);
  EXPECT_EQ(service_->model(b717_)->requests().back().sent, std::vector<std::uint8_t>(command, command + 60));

  unsigned char status[60];
  std::memset(status, 0xAA, sizeof status);
  ASSERT_EQ(controls->ks_property(node_request(vendor, 9, 0x10000001, 3), status, sizeof status, returned), S_OK);
  EXPECT_EQ(returned, 60u);
  EXPECT_EQ(std::vector<unsigned char>(status, status + 6), (std::vector<unsigned char>{0, 0, 0, 1, 0, 0}));

  ULONG mask = 0;
  ASSERT_EQ(controls->ks_property(node_request(vendor, 1, 0x10000200, 3), &mask, sizeof mask, returned), S_OK);
  EXPECT_EQ(mask, 3u);
  EXPECT_EQ(controls->ks_property(node_request(vendor, 1, 0x10000200, 2), &mask, sizeof mask, returned),
            HRESULT_FROM_WIN32(1170L));
}

TEST_F(host_controls_test, a_second_process_reads_and_sets_the_hosts_camera_through_the_windows_layer) {
  ASSERT_EQ(test_support::run_child("windows_layer_on_host_camera", {b717_, b717_name_}), 0);
  const auto model = service_->model(b717_);
  EXPECT_EQ(model->uvc(control_set_e::camera_control, 3)->value, 300);
  EXPECT_TRUE(model->vendor_state().features[6]);
  EXPECT_TRUE(model->vendor_state().mute);
}

TEST_F(host_controls_test, a_camera_the_host_unplugged_is_not_reached) {
  auto controls = compat::camera::camera_controls_of(b717_);
  ASSERT_TRUE(controls);
  ASSERT_EQ(controls->set(control_set_e::camera_control, 3, 200, 2), S_OK);
  ASSERT_EQ(host_->set_present(b717_, false), 0u);
  EXPECT_FALSE(compat::camera::camera_controls_of(b717_));
  EXPECT_FALSE(compat::camera::camera_controls_of("\\\\?\\usb#vid_0000&pid_0000#none"));
  // The host refuses the camera's requests itself, also from a proxy made while it was there.
  LONG value = 0, flags = 0;
  EXPECT_EQ(controls->get(control_set_e::camera_control, 3, value, flags),
            HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
  struct case_s {
    std::string target;
    HRESULT status;
  };
  const std::vector<case_s> cases = {{b717_, HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED)},
                                     {b717_name_, HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED)},
                                     {"\\\\?\\usb#vid_0000&pid_0000#none", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}};
  for (const case_s &c : cases) {
    compat::devhost::reply_s reply;
    ASSERT_TRUE(compat::devhost::request(compat::camera::controls_verb, c.target, "", reply));
    EXPECT_EQ(static_cast<HRESULT>(reply.status), c.status) << c.target;
  }
  // Back again, the camera kept its state: one model per camera for the host's life.
  ASSERT_EQ(host_->set_present(b717_, true), 0u);
  ASSERT_EQ(controls->get(control_set_e::camera_control, 3, value, flags), S_OK);
  EXPECT_EQ(value, 200);
}

}  // namespace
