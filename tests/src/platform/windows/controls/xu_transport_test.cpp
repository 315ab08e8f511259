// The kernel-streaming controller and transport against a simulated camera's faults: the length
// probe, padding and cutting, reads of the whole control, node binding and status texts.
#include <gtest/gtest.h>

#include "hal/guid_util.h"
#include "platform/windows/controls/win_usb_identity.h"
#include "platform/windows/controls/win_uvc_control.h"
#include "platform/windows/controls/win_xu_transport.h"
#include "platform/windows/controls/win_xu_transport_ks_request.h"
#include "qt_message_capture.h"
#include "sim_camera_fixture.h"

namespace {

// Each test gets its own fixture: SetUp opens the D473 by path, lists the extension units through
// the open filter and binds the transport to the vendor unit. Tests then send commands through the
// transport and check what the simulated camera recorded, namely the bytes, size and node of its
// last request and its vendor state. Faults set on the model act on one selector, so a test picks
// the selector it goes on to use.
class xu_transport_test : public platform_hal_test::sim_cameras_fixture {
 protected:
  // A transport bound to the vendor unit of the D473 (node 3, after its update unit).
  void SetUp() override {
    sim_cameras_fixture::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on an unopened
    // camera or an unbound transport.
    ASSERT_TRUE(control_.open(path_of("D473")));
    units_ = platform::list_xu_units_of_path(control_.native_filter(), path_of("D473"));
    ASSERT_EQ(units_.size(), 2);
    // From here on units_[0] is the vendor unit, the index the tests below rely on.
    units_.removeFirst();  // these tests speak to the vendor unit only
    ASSERT_TRUE(transport_.bind(control_.native_filter(), units_[0]));
  }
  sim_camera::camera_model &model() { return camera("D473").model(); }
  // Returns a copy of the bytes. At least one request must have been recorded, because back() on
  // an empty list is undefined.
  std::vector<std::uint8_t> last_sent() { return model().requests().back().sent; }

  // Members are destroyed in reverse order, so the transport goes before the control whose filter
  // it was bound to.
  win_dshow::win_uvc_control control_;
  QList<platform::xu_unit_s> units_;
  win_dshow::win_xu_transport transport_;
};

// Builds the expected wire bytes by padding with zeros or cutting: "mute 1" with length 60 gives 6
// characters and 54 zeros. The length must not be negative, as the cast would turn it into a huge
// size.
std::vector<std::uint8_t> bytes_of(const QByteArray &data, int length) {
  std::vector<std::uint8_t> out(data.begin(), data.end());
  out.resize(static_cast<std::size_t>(length), 0);
  return out;
}

TEST_F(xu_transport_test, short_command_is_padded_to_the_control_length_without_a_warning) {
  hal_test::qt_message_capture log;
  ASSERT_TRUE(transport_.write(9, "mute 1"));
  EXPECT_EQ(last_sent(), bytes_of("mute 1", 60));
  EXPECT_TRUE(log.warnings().isEmpty());
  EXPECT_TRUE(model().vendor_state().mute);
}

TEST_F(xu_transport_test, long_payload_is_cut_to_the_control_length_with_the_warning) {
  hal_test::qt_message_capture log;
  // 5 characters and 65 zeros make 70 bytes, so the cut to 60 drops only zeros and the camera
  // still sees the plain command.
  QByteArray seventy("AI_ON");
  seventy.append(65, '\0');
  ASSERT_TRUE(transport_.write(1, seventy));
  EXPECT_EQ(last_sent(), bytes_of("AI_ON", 60));
  ASSERT_EQ(log.warnings().size(), 1);
  EXPECT_EQ(log.warnings()[0], "uvc_xu_controller: SetXUProperty truncating payload for ID 1 from 70 to 60 bytes");
}

TEST_F(xu_transport_test, without_a_length_the_data_goes_out_as_it_is) {
  sim_camera::selector_fault_s no_length;
  // Only the length probe of selector 9 fails here. The write is still attempted, with the 6 bytes
  // it was given.
  no_length.fail_probe = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
  model().set_fault(9, no_length);
  hal_test::qt_message_capture log;

  // The camera takes only its full length, so the unpadded command fails on the device.
  EXPECT_FALSE(transport_.write(9, "mute 1"));
  const auto request = model().requests().back();
  EXPECT_EQ(request.size, 6u);
  EXPECT_EQ(request.sent, bytes_of("mute 1", 6));
  EXPECT_FALSE(model().vendor_state().mute);
  // Looks for the probe warning among the others instead of comparing the whole list, since the
  // failed write may log as well. ERROR_GEN_FAILURE is 31, or 0x1F, which HRESULT_FROM_WIN32 turns
  // into 0x8007001F.
  EXPECT_TRUE(log.warnings().contains("uvc_xu_controller: ProbeXUPropertyLength failed for ID 9 HR: \"0X8007001F\""))
      << log.warnings().join('\n').toStdString();
}

TEST_F(xu_transport_test, a_probe_answered_with_success_fails_reads_and_sends_writes_unpadded) {
  sim_camera::selector_fault_s odd;
  // A length probe normally ends in an error status that comes with the needed size. Plain success
  // therefore yields no usable length: a read has to give up, while a write falls back to the
  // caller's own size.
  odd.probe_succeeds = true;
  model().set_fault(7, odd);
  const auto before = model().requests().size();

  // Filled beforehand so that the check for emptiness proves a failed read clears the caller's
  // buffer.
  QByteArray out("untouched");
  EXPECT_FALSE(transport_.read(7, out));
  EXPECT_TRUE(out.isEmpty());
  EXPECT_EQ(model().requests().size(), before);  // no read with a buffer went out

  EXPECT_FALSE(transport_.write(7, "HDR_ON"));
  EXPECT_EQ(model().requests().back().size, 6u);
}

TEST_F(xu_transport_test, a_read_returns_the_whole_control_whatever_count_the_driver_reports) {
  // Written before the fault is set, so the command goes out at full length and the camera has a
  // state to read back.
  ASSERT_TRUE(transport_.write(7, "HDR_ON"));
  sim_camera::selector_fault_s short_count;
  // The driver claims 1 byte, yet the result must keep all 60, so its size has to come from the
  // probed length and not from the reported count.
  short_count.reported_count = 1;
  model().set_fault(7, short_count);

  QByteArray out;
  ASSERT_TRUE(transport_.read(7, out));
  EXPECT_EQ(out.size(), 60);
  EXPECT_EQ(out.at(0), 1);
}

TEST_F(xu_transport_test, failing_requests_report_their_status) {
  sim_camera::selector_fault_s stall;
  // The probe is left working, so the two warnings below come from the get and the set themselves.
  stall.fail_get = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
  stall.fail_set = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
  model().set_fault(2, stall);
  hal_test::qt_message_capture log;

  QByteArray out;
  EXPECT_FALSE(transport_.read(2, out));
  EXPECT_TRUE(out.isEmpty());
  EXPECT_FALSE(transport_.write(2, "Auto_Framin_ON"));
  EXPECT_FALSE(model().vendor_state().features[1]);
  EXPECT_EQ(log.warnings(), (QStringList{"uvc_xu_controller: GetXUProperty failed for ID 2 HR: \"0X8007001F\"",
                                         "uvc_xu_controller: SetXUProperty failed for ID 2 HR: \"0X8007001F\" "
                                         "bytesReturned: 0"}));
  // An empty payload is refused too. It comes after the log comparison so that nothing it logs can
  // upset the exact list.
  EXPECT_FALSE(transport_.write(2, QByteArray()));
}

TEST_F(xu_transport_test, a_stale_node_is_replaced_through_the_node_search) {
  platform::xu_unit_s stale = units_[0];
  // The vendor unit sits on node 3, so 5 is wrong on purpose. Bind must still succeed, and the
  // request recorded below shows that node 3 was used.
  stale.node_id = 5;
  win_dshow::win_xu_transport transport;
  ASSERT_TRUE(transport.bind(control_.native_filter(), stale));
  ASSERT_TRUE(transport.write(6, "Beauty_ON"));
  EXPECT_EQ(model().requests().back().node, 3u);

  win_dshow::win_xu_transport unbound;
  // Without a filter there is nothing to search, so bind fails and a later write must return
  // false.
  EXPECT_FALSE(unbound.bind(nullptr, stale));
  EXPECT_FALSE(unbound.is_bound());
  EXPECT_FALSE(unbound.write(6, "Beauty_ON"));
}

TEST_F(xu_transport_test, nodes_above_63_are_never_tried) {
  auto record = platform_hal_test::sample_cameras()[2];
  // Path, name and serial all differ from the D473 already plugged in, which keeps the two cameras
  // apart.
  record.path = "\\\\?\\usb#vid_7a51&pid_d473&mi_00#9&deep&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  record.name = "VelkCam D473 deep";
  record.serial = "D473-DEEP";
  // Fills nodes 0 to 63 with processing units, which pushes the extension unit to node 64, the
  // first one beyond the search.
  record.topology.assign(64, compat::devhost::topology_node_e::processing_unit);
  record.topology.push_back(compat::devhost::topology_node_e::extension_unit);  // node 64
  record.extension_units = {record.extension_units.back()};                     // the vendor unit only
  plug(record);
  win_dshow::win_uvc_control control;
  ASSERT_TRUE(control.open(QString::fromStdString(record.path)));
  auto units = platform::list_xu_units_of_path(control.native_filter(), QString::fromStdString(record.path));
  ASSERT_EQ(units.size(), 1);
  // The unit is still listed from its descriptor, but -1 marks that no node was found for it.
  EXPECT_EQ(units[0].node_id, -1);

  hal_test::qt_message_capture log;
  win_dshow::win_xu_transport transport;
  EXPECT_FALSE(transport.bind(control.native_filter(), units[0]));
  EXPECT_FALSE(transport.is_bound());
  ASSERT_EQ(log.warnings().size(), 1);
  // 0x80070490 is ERROR_NOT_FOUND as an HRESULT, the status left when the search ends without a
  // match.
  EXPECT_EQ(log.warnings()[0],
            "uvc_xu_controller: Failed to find Extension Unit node for GUID \"{2DD3A84E-BCE2-2BE0-7A52-DE1198CF142F}\" "
            "HR: \"0X80070490\"");
}

TEST_F(xu_transport_test, controller_support_query_and_argument_checks) {
  win_dshow::uvc_xu_controller controller;
  ULONG mask = 0;
  EXPECT_EQ(controller.init(nullptr), E_INVALIDARG);
  // The failed init above leaves the controller without a filter, so binding is a call out of
  // order and not a bad argument.
  EXPECT_EQ(controller.bind_unit(units_[0]), E_UNEXPECTED);
  ASSERT_EQ(controller.init(control_.native_filter()), S_OK);
  ASSERT_EQ(controller.bind_unit(units_[0]), S_OK);
  EXPECT_EQ(controller.node_id(), 3);

  hal_test::qt_message_capture log;
  ASSERT_EQ(controller.QueryXUSupport(units_[0].guid, 4, &mask), S_OK);
  // 3 is the get bit (1) plus the set bit (2), which the log spells out as "GET SET".
  EXPECT_EQ(mask, 3u);
  EXPECT_EQ(log.messages().back(), "uvc_xu_controller: XU Support for ID 4 : GET SET");
  EXPECT_EQ(controller.QueryXUSupport(units_[0].guid, 4, nullptr), E_INVALIDARG);

  // A GUID other than the bound unit's. Reading with it gives E_UNEXPECTED, whereas the length
  // probe below answers E_INVALIDARG, so callers can't expect one status for both.
  const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  QByteArray out;
  EXPECT_EQ(controller.GetXUProperty(other, 4, out), E_UNEXPECTED);
  EXPECT_EQ(controller.SetXUProperty(units_[0].guid, 4, QByteArray()), E_INVALIDARG);
  ULONG length = 0;
  EXPECT_EQ(controller.ProbeXUPropertyLength(other, 4, 0x10000001, &length), E_INVALIDARG);
  ASSERT_EQ(controller.ProbeXUPropertyLength(units_[0].guid, 10, 0x10000001, &length), S_OK);
  // Selector 10 is 4 bytes long where others here have 60, so the length has to be asked for per
  // selector.
  EXPECT_EQ(length, 4u);

  // Two bytes against a control of 60: the call must refuse and name both sizes instead of handing
  // back a part.
  char small[2];
  ULONG got = 0;
  EXPECT_EQ(controller.GetXUProperty(units_[0].guid, 9, small, sizeof small, &got),
            HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(log.warnings().back(), "uvc_xu_controller: GetXUProperty buffer too small for ID 9 need 60 bytes, got 2");
  // A null buffer is a bad argument, reported differently from one that is merely too small.
  EXPECT_EQ(controller.GetXUProperty(units_[0].guid, 9, nullptr, 0, &got), E_INVALIDARG);
}

// The digits are padded with zeros to eight, so 0x1F becomes 0X0000001F. The casts are there
// because values from 0x80000000 up don't fit the signed HRESULT directly.
TEST(format_hresult, eight_upper_case_digits_after_an_upper_case_prefix) {
  EXPECT_EQ(win_dshow::format_hresult(static_cast<HRESULT>(0x80070490)), "0X80070490");
  EXPECT_EQ(win_dshow::format_hresult(S_OK), "0X00000000");
  EXPECT_EQ(win_dshow::format_hresult(static_cast<HRESULT>(0x800700EA)), "0X800700EA");
  EXPECT_EQ(win_dshow::format_hresult(0x1F), "0X0000001F");
}

}  // namespace
