// The extension-unit client that the Windows factory builds for simulated cameras: every command
// reaches the camera byte for byte through IKsControl, every reply decodes, and the unit choice
// and capabilities follow the camera's model and descriptors.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hal/guid_util.h"
#include "platform/windows/controls/win_uvc_control.h"
#include "platform/windows/controls/win_xu_client_factory.h"
#include "qt_message_capture.h"
#include "sim_camera_fixture.h"
#include "xu_command_table.h"

namespace {

using hal::client_settings_mode_e;
using hal::follow_mode_e;
using hal::portrait_screen_mode_e;
using hal::xu_client_i;
using hal::xu_feature_id_e;

// The flag 0x10000000 directs a property request at a node of the filter; it is joined with get
// (1) here and with set (2) below.
constexpr ULONG get_flags = 0x10000001;
constexpr ULONG set_flags = 0x10000002;

// Builds clients the way the application does: open a control on the camera, then hand it to the
// factory. The fixture owns that control because the factory takes a plain pointer to it.
class xu_client_test : public platform_hal_test::sim_cameras_fixture {
 protected:
  // Each call replaces control_, which destroys the control behind the client returned before, so
  // a test must be done with the old client first. The check is EXPECT because ASSERT cannot be
  // used in a function that returns a value.
  std::unique_ptr<xu_client_i> client_for(const std::string &model, hal::device_model_e as) {
    control_ = std::make_unique<win_dshow::win_uvc_control>();
    EXPECT_TRUE(control_->open(path_of(model)));
    return win_dshow::create_win_xu_client(control_.get(), as);
  }
  // Takes the model from the camera's own path, as most tests want; the other overload lets the
  // caller name it.
  std::unique_ptr<xu_client_i> client_for(const std::string &model) {
    return client_for(model, hal::device_model_of(path_of(model)));
  }

  std::unique_ptr<win_dshow::win_uvc_control> control_;
};

using test_support::xu_wire_command_s;

// Runs once for each entry of the shared command table, with a fresh set of plugged cameras every
// time.
class xu_command_reaches_camera : public xu_client_test, public testing::WithParamInterface<xu_wire_command_s> {};

TEST_P(xu_command_reaches_camera, as_the_padded_payload_on_the_vendor_node) {
  const xu_wire_command_s &c = GetParam();
  for (const char *model : {"C614", "B717", "D473"}) {
    SCOPED_TRACE(model);
    auto client = client_for(model);
    ASSERT_TRUE(client);
    // Started after the client is built, so the check at the end sees warnings from the command
    // alone.
    hal_test::qt_message_capture log;

    ASSERT_TRUE(c.command(*client));

    const auto requests = camera(model).model().requests();
    // Exactly one logged request means that the command was sent once, without a retry or a read
    // before it, and that building the client left nothing in the log.
    ASSERT_EQ(requests.size(), 1u);
    const auto &request = requests.front();
    EXPECT_EQ(request.flags, set_flags);
    EXPECT_EQ(request.selector, ULONG(c.selector));
    EXPECT_TRUE(request.set == platform_hal_test::vendor_guid_of(camera(model).record()));
    // Compares the full control length and not just the payload, since the firmware refuses a
    // command whose tail is short or not zero.
    EXPECT_EQ(request.sent, test_support::zero_filled(c.payload, c.control_length));
    EXPECT_EQ(request.result, S_OK);
    EXPECT_TRUE(log.warnings().isEmpty()) << log.warnings().join('\n').toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(every_command, xu_command_reaches_camera, testing::ValuesIn(test_support::xu_wire_commands()),
                         [](const testing::TestParamInfo<xu_wire_command_s> &info) { return info.param.name; });

TEST_F(xu_client_test, commands_change_the_cameras_state_and_read_back) {
  auto client = client_for("B717");
  ASSERT_TRUE(client);
  auto &model = camera("B717").model();

  ASSERT_TRUE(client->set_hdr(true));
  ASSERT_TRUE(client->set_follow_mode(follow_mode_e::multi_person));
  ASSERT_TRUE(client->set_portrait_screen(portrait_screen_mode_e::portrait_2));
  ASSERT_TRUE(client->set_client_settings(client_settings_mode_e::mute, 1));
  ASSERT_TRUE(client->set_client_settings(client_settings_mode_e::desktop, 1));
  EXPECT_TRUE(model.vendor_state().features[6]);
  // The mode travels as its own number: multi_person is 16.
  EXPECT_EQ(model.vendor_state().follow_mode, 16);

  // The stored state is the same in both rounds and only its encoding changes, so the client has
  // to accept the byte 1 and the character '1' alike.
  for (auto style : {sim_camera::reply_style_e::raw_bytes, sim_camera::reply_style_e::ascii_digits}) {
    model.set_reply_style(style, false);
    // Each variable starts as the opposite of what is expected, so a getter that reports success
    // without writing its result is caught.
    bool hdr = false, beauty = true;
    ASSERT_TRUE(client->get_hdr(&hdr));
    ASSERT_TRUE(client->get_beauty(&beauty));
    EXPECT_TRUE(hdr);
    EXPECT_FALSE(beauty);
    portrait_screen_mode_e portrait{};
    ASSERT_TRUE(client->get_portrait_screen(&portrait));
    EXPECT_EQ(portrait, portrait_screen_mode_e::portrait_2);
    hal::client_settings_status_s status;
    ASSERT_TRUE(client->get_client_settings_status(&status));
    // Mute is the third setting and desktop the fifth; the other three were not touched and must
    // read as off.
    EXPECT_EQ(status, (hal::client_settings_status_s{false, false, true, false, true}));
  }
  // Follow mode is read outside the loop, in raw style, because 16 cannot be written as a single
  // digit.
  model.set_reply_style(sim_camera::reply_style_e::raw_bytes, false);
  follow_mode_e follow{};
  ASSERT_TRUE(client->get_follow_mode(&follow));
  EXPECT_EQ(follow, follow_mode_e::multi_person);

  // Reads go out with the control's whole length as the buffer.
  const auto requests = model.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().flags, get_flags);
  // The last read was of the follow mode, whose control is 4 bytes long.
  EXPECT_EQ(requests.back().size, 4u);
}

TEST_F(xu_client_test, ai_state_answered_as_text_is_read_through_the_second_read) {
  auto client = client_for("D473");
  ASSERT_TRUE(client);
  auto &model = camera("D473").model();
  // The second argument makes the camera answer the AI state as text, such as AI_ON, in place of a
  // state byte.
  model.set_reply_style(sim_camera::reply_style_e::raw_bytes, true);
  ASSERT_TRUE(client->set_ai(true));
  // The set command is already in the log, so the reads are counted from here.
  const auto before = model.requests().size();

  bool on = false;
  ASSERT_TRUE(client->get_ai(&on));
  EXPECT_TRUE(on);
  // The first read finds a byte that is no valid state, and the second fetches the reply again to
  // interpret it as text.
  EXPECT_EQ(model.requests().size(), before + 2);

  // Other features have no text fallback: a wrong byte fails after one read.
  sim_camera::selector_fault_s wrong;
  wrong.wrong_reply = std::vector<std::uint8_t>{'x'};
  model.set_fault(2, wrong);
  bool framing = true;
  EXPECT_FALSE(client->get_auto_framing(&framing));
  // A getter that fails leaves the caller's variable as it was.
  EXPECT_TRUE(framing);
  // Two reads for the AI state and one for framing make three; a fourth would mean that framing
  // had been retried.
  EXPECT_EQ(model.requests().size(), before + 3);
}

// One canned reply and what the client should make of it. The replies hold just the leading bytes
// that matter to the case.
struct reply_case {
  std::string name;
  int selector;
  std::vector<std::uint8_t> reply;
  std::function<bool(xu_client_i &)> decodes;  // true when the client decoded what it should
};

void PrintTo(const reply_case &c, std::ostream *os) { *os << c.name; }

class xu_reply_decodes : public xu_client_test, public testing::WithParamInterface<reply_case> {};

TEST_P(xu_reply_decodes, through_the_windows_transport) {
  const auto &c = GetParam();
  auto client = client_for("C614");
  ASSERT_TRUE(client);
  sim_camera::selector_fault_s fault;
  fault.wrong_reply = c.reply;
  // Set once the client exists, so that the false reply meets the getter under test and not the
  // building of the client.
  camera("C614").model().set_fault(c.selector, fault);
  EXPECT_TRUE(c.decodes(*client));
}

// Makes a check out of a getter and the value it should give; with no value, the getter has to
// return false. T can be deduced when a real optional is passed, but has to be spelled out with
// nullopt or a plain value.
template <typename T>
std::function<bool(xu_client_i &)> reads(bool (xu_client_i::*getter)(T *), std::optional<T> expected) {
  return [=](xu_client_i &c) {
    T value{};
    const bool ok = (c.*getter)(&value);
    return expected ? ok && value == *expected : !ok;
  };
}

// Digits and raw bytes are both accepted, but the value must still be a known one: follow mode 3
// fails as '3' and as 3, while '8' gives white_board_frame. The AI text is matched without regard
// to case or blanks around it. One bad byte among the five of the status makes the whole status
// fail.
INSTANTIATE_TEST_SUITE_P(
    replies, xu_reply_decodes,
    testing::Values(
        reply_case{"hdr_digit_one", 7, {'1'}, reads<bool>(&xu_client_i::get_hdr, true)},
        reply_case{"hdr_zero_byte", 7, {0}, reads<bool>(&xu_client_i::get_hdr, false)},
        reply_case{"hdr_letter", 7, {'A'}, reads<bool>(&xu_client_i::get_hdr, std::nullopt)},
        reply_case{
            "ai_text_between_blanks", 1, {' ', 'a', 'i', '_', 'o', 'n', ' '}, reads<bool>(&xu_client_i::get_ai, true)},
        reply_case{"ai_off_text", 1, {'A', 'I', '_', 'O', 'F', 'F'}, reads<bool>(&xu_client_i::get_ai, false)},
        reply_case{"ai_other_text", 1, {'H', 'D', 'R'}, reads<bool>(&xu_client_i::get_ai, std::nullopt)},
        reply_case{"portrait_digit",
                   8,
                   {'1'},
                   reads(&xu_client_i::get_portrait_screen, std::optional(portrait_screen_mode_e::portrait_1))},
        reply_case{
            "portrait_3", 8, {3}, reads<portrait_screen_mode_e>(&xu_client_i::get_portrait_screen, std::nullopt)},
        reply_case{"follow_8_digit",
                   10,
                   {'8'},
                   reads(&xu_client_i::get_follow_mode, std::optional(follow_mode_e::white_board_frame))},
        reply_case{"follow_3_digit", 10, {'3'}, reads<follow_mode_e>(&xu_client_i::get_follow_mode, std::nullopt)},
        reply_case{"follow_3", 10, {3}, reads<follow_mode_e>(&xu_client_i::get_follow_mode, std::nullopt)},
        reply_case{"status_digits",
                   9,
                   {'1', '0', '1', '0', '1'},
                   reads(&xu_client_i::get_client_settings_status,
                         std::optional(hal::client_settings_status_s{true, false, true, false, true}))},
        reply_case{"status_third_byte_2",
                   9,
                   {'1', '0', '2', '0', '1'},
                   reads<hal::client_settings_status_s>(&xu_client_i::get_client_settings_status, std::nullopt)}),
    [](const auto &info) { return info.param.name; });

TEST_F(xu_client_test, unit_choice_and_capabilities_over_the_sample_cameras) {
  struct expect_s {
    const char *model;
    ULONG node;  // the vendor unit's node in the capture filter's topology
  };
  for (const expect_s &e : {expect_s{"C614", 3}, expect_s{"B717", 3}, expect_s{"D473", 3}}) {
    SCOPED_TRACE(e.model);
    auto client = client_for(e.model);
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->is_ready());
    hal::xu_capabilities_s all;
    // On these cameras every capability byte is expected to be 1, so the whole record is compared
    // at once.
    all.bytes.fill(1);
    EXPECT_EQ(client->capabilities(), all);
    // Sent merely to get a request into the log, from which the node that the client has bound can
    // be read.
    ASSERT_TRUE(client->set_beauty(true));
    EXPECT_EQ(camera(e.model).model().requests().back().node, e.node);
  }

  hal_test::qt_message_capture log;
  // The webcam opens as a control but has no device profile, so the factory gives up with a null
  // client and a single warning.
  EXPECT_FALSE(client_for("USB2.0 HD UVC WebCam"));
  ASSERT_EQ(log.warnings().size(), 1);
  EXPECT_EQ(log.warnings()[0], "win_xu_client: no device profile for model 3");
}

TEST_F(xu_client_test, a_c614_whose_second_unit_is_foreign_gets_no_unit) {
  // A copy of the C614 record with its own path, name and serial number, as the sample's C614
  // stays plugged beside it.
  auto record = platform_hal_test::sample_cameras()[0];
  record.path = "\\\\?\\usb#vid_7a51&pid_c614&mi_00#8&1&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  record.name = "VelkCam C614 (second)";
  record.serial = "C614-SECOND";
  std::swap(record.extension_units[1], record.extension_units[2]);  // the foreign unit second, the vendor unit third
  plug(record);
  control_ = std::make_unique<win_dshow::win_uvc_control>();
  // Opened by the record's path, because client_for would look up C614 and get the first camera of
  // that model.
  ASSERT_TRUE(control_->open(QString::fromStdString(record.path)));

  hal_test::qt_message_capture log;
  // The vendor unit is there, but as the third unit, and the factory does not go looking for it.
  // The count of 3 in the warning shows that the units were read and the choice was what failed.
  EXPECT_FALSE(win_dshow::create_win_xu_client(control_.get(), hal::device_model_e::C614));
  ASSERT_EQ(log.warnings().size(), 1);
  EXPECT_EQ(log.warnings()[0], "win_xu_client: no bindable Extension Unit found (count=3) model=0");
}

// Each variant damages the D473 record at a different stage: one unit binds but has no controls,
// the other is chosen but cannot be bound. The warning tells which stage was reached.
TEST_F(xu_client_test, the_factory_refuses_what_it_cannot_bind_with_one_warning) {
  struct variant_s {
    const char *tag;
    std::function<void(compat::devhost::camera_s &)> change;
    const char *warning;
  };
  const variant_s variants[] = {
      {"silent", [](auto &r) { r.extension_units.back().num_controls = 0, r.extension_units.back().controls.clear(); },
       "win_xu_client: bound XU unit exposes no supported controls"},
      {"nodeless",
       [](auto &r) {
         // Fills nodes 0 to 63, so the extension unit added next lands on node 64, where the bind
         // fails. With a single unit left, it has index 0 in the warning.
         r.topology.assign(64, compat::devhost::topology_node_e::processing_unit);
         r.topology.push_back(compat::devhost::topology_node_e::extension_unit);
         r.extension_units = {r.extension_units.back()};  // the vendor unit only, at node 64
       },
       "win_xu_client: XU transport bind failed on unit index 0"},
  };
  for (const variant_s &v : variants) {
    SCOPED_TRACE(v.tag);
    auto record = platform_hal_test::sample_cameras()[2];
    // The tag goes into path, name and serial number, since both variants are plugged at the same
    // time by the end of the loop.
    record.path = std::string("\\\\?\\usb#vid_7a51&pid_d473&mi_00#9&") + v.tag +
                  "&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
    record.name = std::string("VelkCam D473 ") + v.tag;
    record.serial = std::string("D473-") + v.tag;
    v.change(record);
    plug(record);
    control_ = std::make_unique<win_dshow::win_uvc_control>();
    ASSERT_TRUE(control_->open(QString::fromStdString(record.path)));
    hal_test::qt_message_capture log;
    EXPECT_FALSE(win_dshow::create_win_xu_client(control_.get(), hal::device_model_e::D473));
    ASSERT_FALSE(log.warnings().isEmpty());
    // Compares the last warning, the one that states why the factory gave up; others may come
    // before it.
    EXPECT_EQ(log.warnings().back(), v.warning);
  }

  // A new capture, so that the list below holds exactly one warning for the null control and one
  // for the control that was never opened, in that order.
  hal_test::qt_message_capture log;
  EXPECT_FALSE(win_dshow::create_win_xu_client(nullptr, hal::device_model_e::D473));
  win_dshow::win_uvc_control closed;
  EXPECT_FALSE(win_dshow::create_win_xu_client(&closed, hal::device_model_e::D473));
  EXPECT_EQ(log.warnings(),
            (QStringList{"win_xu_client: control is null", "win_xu_client: native video filter is null"}));
}

TEST_F(xu_client_test, an_unplugged_camera_fails_every_command_without_a_crash) {
  auto client = client_for("B717");
  ASSERT_TRUE(client);
  // Leaves AI switched on in the camera, which the last check of this test depends on.
  ASSERT_TRUE(client->set_ai(true));
  camera("B717").unplug();

  // This must not reach the camera: had it been applied, AI would read as off after the camera is
  // plugged in again.
  EXPECT_FALSE(client->set_ai(false));
  bool on = false;
  EXPECT_FALSE(client->get_ai(&on));
  hal::client_settings_status_s status;
  EXPECT_FALSE(client->get_client_settings_status(&status));
  EXPECT_FALSE(client->set_follow_mode(follow_mode_e::hand));

  // Back on the bus it is a new device: the old binding stays dead, a new client works.
  camera("B717").plug();
  // The old client has to be tried before client_for runs, because that call destroys the control
  // it was built on.
  EXPECT_FALSE(client->get_ai(&on));
  auto again = client_for("B717");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->get_ai(&on));
  // Still on: the simulated camera keeps its state across unplugging, and the failed command above
  // changed nothing.
  EXPECT_TRUE(on);
}

}  // namespace
