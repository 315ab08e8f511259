// How the client reads the camera's replies back, selector by selector.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "fake_xu_camera.h"
#include "hal/xu/xu_protocol_client.h"

namespace {

using hal::client_settings_status_s;
using hal::follow_mode_e;
using hal::portrait_screen_mode_e;
using hal::xu_feature_id_e;
using hal_test::xu_camera_state_s;

struct rig_s {
  std::shared_ptr<xu_camera_state_s> camera = std::make_shared<xu_camera_state_s>();
  hal::xu_protocol_client client{std::make_unique<hal_test::fake_xu_camera>(camera), {}};
};

QByteArray bytes(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values) b.append(char(v));
  return b;
}

// --- selectors 2 to 7: a state byte, no text fallback ---

struct state_case {
  const char *name;
  QByteArray reply;
  std::optional<bool> expected;
};

class feature_state_reply : public testing::TestWithParam<state_case> {};

void PrintTo(const state_case &c, std::ostream *os) { *os << c.name; }

TEST_P(feature_state_reply, decodes_the_first_byte_with_a_single_read) {
  const state_case &c = GetParam();
  for (int f = 1; f <= 6; ++f) {
    SCOPED_TRACE("feature " + std::to_string(f));
    rig_s rig;
    rig.camera->answer_raw(std::uint8_t(f + 1), c.reply);
    rig.camera->answer_raw(std::uint8_t(f + 1), "1");  // must not be read

    // Start from the opposite of any expected value, so an untouched argument shows.
    bool on = !c.expected.value_or(false);
    const bool ok = rig.client.get_feature(xu_feature_id_e(f), &on);

    EXPECT_EQ(ok, c.expected.has_value());
    EXPECT_EQ(on, c.expected ? *c.expected : true);
    EXPECT_EQ(rig.camera->reads(), 1u);
    ASSERT_FALSE(rig.camera->transfers.empty());
    EXPECT_EQ(rig.camera->transfers[0].selector, f + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(replies, feature_state_reply,
                         testing::Values(state_case{"digit_0", "0", false}, state_case{"byte_0", bytes({0}), false},
                                         state_case{"digit_1", "1", true}, state_case{"byte_1", bytes({1}), true},
                                         state_case{"digit_1_then_text", "1xyz", true},
                                         state_case{"letter", "Beauty_ON", std::nullopt},
                                         state_case{"byte_2", bytes({2}), std::nullopt},
                                         state_case{"digit_2", "2", std::nullopt},
                                         state_case{"empty", QByteArray(), std::nullopt}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(feature_state_reply, named_getters_read_their_own_selector) {
  struct getter_s {
    bool (hal::xu_client_i::*get)(bool *);
    int selector;
  };
  const getter_s getters[] = {
      {&hal::xu_client_i::get_auto_framing, 2}, {&hal::xu_client_i::get_face_tracking, 3},
      {&hal::xu_client_i::get_white_board, 4},  {&hal::xu_client_i::get_face_ae, 5},
      {&hal::xu_client_i::get_beauty, 6},       {&hal::xu_client_i::get_hdr, 7},
  };
  for (const auto &g : getters) {
    rig_s rig;
    rig.camera->answer(std::uint8_t(g.selector), "1");
    bool on = false;
    EXPECT_TRUE((rig.client.*g.get)(&on)) << g.selector;
    EXPECT_TRUE(on);
    ASSERT_EQ(rig.camera->transfers.size(), 1u);
    EXPECT_EQ(rig.camera->transfers[0].selector, g.selector);
  }
}

// --- selector 1: state byte, else the reply read again as text ---

struct ai_case {
  const char *name;
  std::optional<QByteArray> first;   // nullopt: the read fails
  std::optional<QByteArray> second;  // the reply to the second read, if any
  std::optional<bool> expected;
  std::size_t reads;
};

class ai_reply : public testing::TestWithParam<ai_case> {};

void PrintTo(const ai_case &c, std::ostream *os) { *os << c.name; }

TEST_P(ai_reply, decodes_state_byte_or_falls_back_to_text) {
  const ai_case &c = GetParam();
  for (const bool named_getter : {false, true}) {
    rig_s rig;
    if (c.first) {
      rig.camera->answer(1, *c.first);
    } else {
      rig.camera->failing_reads = 1;
    }
    if (c.second) rig.camera->answer(1, *c.second);

    bool on = !c.expected.value_or(false);
    const bool ok = named_getter ? rig.client.get_ai(&on) : rig.client.get_feature(xu_feature_id_e::ai, &on);

    EXPECT_EQ(ok, c.expected.has_value());
    EXPECT_EQ(on, c.expected ? *c.expected : true);
    EXPECT_EQ(rig.camera->reads(), c.reads);
  }
}

INSTANTIATE_TEST_SUITE_P(
    replies, ai_reply,
    testing::Values(ai_case{"state_on", QByteArray("1"), std::nullopt, true, 1},
                    ai_case{"state_off", bytes({0}), std::nullopt, false, 1},
                    ai_case{"text_on_between_blanks", QByteArray(" ai_on "), QByteArray(" ai_on "), true, 2},
                    ai_case{"text_off", QByteArray("AI_OFF"), QByteArray("AI_OFF"), false, 2},
                    ai_case{"text_off_any_case", QByteArray("Ai_Off"), QByteArray("Ai_Off"), false, 2},
                    ai_case{"text_containing_on", QByteArray("STATE=AI_ON;"), QByteArray("STATE=AI_ON;"), true, 2},
                    ai_case{"text_after_zero_ignored", QByteArray("x"), QByteArray("AI_OF\0AI_ON", 11), std::nullopt,
                            2},
                    ai_case{"other_text", QByteArray("HDR_ON"), QByteArray("HDR_ON"), std::nullopt, 2},
                    ai_case{"blank_text", QByteArray("   "), QByteArray("   "), std::nullopt, 2},
                    ai_case{"first_read_fails", std::nullopt, QByteArray("AI_ON"), true, 2},
                    ai_case{"both_reads_fail", std::nullopt, std::nullopt, std::nullopt, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ai_reply, text_without_a_zero_byte_is_taken_whole) {
  rig_s rig;
  rig.camera->control_length[1] = 6;
  rig.camera->answer_raw(1, "AI_OFF");
  rig.camera->answer_raw(1, "AI_OFF");
  bool on = true;
  EXPECT_TRUE(rig.client.get_ai(&on));
  EXPECT_FALSE(on);
}

// --- selector 8: portrait screen mode ---

TEST(portrait_screen_reply, decodes_raw_and_digit_modes) {
  struct row_s {
    QByteArray reply;
    std::optional<portrait_screen_mode_e> expected;
  };
  const row_s rows[] = {
      {bytes({0}), portrait_screen_mode_e::landscape},
      {"0", portrait_screen_mode_e::landscape},
      {bytes({1}), portrait_screen_mode_e::portrait_1},
      {"1", portrait_screen_mode_e::portrait_1},
      {bytes({2}), portrait_screen_mode_e::portrait_2},
      {"2", portrait_screen_mode_e::portrait_2},
      {bytes({3}), std::nullopt},
      {"3", std::nullopt},
      {"P", std::nullopt},
      {QByteArray(), std::nullopt},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.reply.toHex().toStdString());
    rig_s rig;
    rig.camera->answer_raw(8, row.reply);
    auto mode = portrait_screen_mode_e(77);
    EXPECT_EQ(rig.client.get_portrait_screen(&mode), row.expected.has_value());
    EXPECT_EQ(mode, row.expected.value_or(portrait_screen_mode_e(77)));
    ASSERT_EQ(rig.camera->transfers.size(), 1u);
    EXPECT_EQ(rig.camera->transfers[0].selector, 8);
  }
}

// --- selector 10: follow mode ---

TEST(follow_mode_reply, decodes_mode_bytes_and_the_digits_the_firmware_uses) {
  struct row_s {
    QByteArray reply;
    std::optional<int> expected;
  };
  const row_s rows[] = {
      {bytes({0x00}), 0},
      {bytes({0x01}), 1},
      {bytes({0x02}), 2},
      {bytes({0x04}), 4},
      {bytes({0x08}), 8},
      {bytes({0x10}), 16},
      {"0", 0},
      {"1", 1},
      {"2", 2},
      {"8", 8},
      {bytes({0x03}), {}},
      {"3", {}},
      {"4", {}},
      {bytes({0x20}), {}},
      {bytes({0xFF}), {}},
      {QByteArray(), {}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.reply.toHex().toStdString());
    rig_s rig;
    if (row.reply.isEmpty()) {
      rig.camera->answer_raw(10, row.reply);  // a control that came back with no bytes
    } else {
      rig.camera->answer(10, row.reply);
    }
    auto mode = follow_mode_e(99);
    EXPECT_EQ(rig.client.get_follow_mode(&mode), row.expected.has_value());
    EXPECT_EQ(int(mode), row.expected.value_or(99));
    ASSERT_EQ(rig.camera->transfers.size(), 1u);
    EXPECT_EQ(rig.camera->transfers[0].selector, 10);
  }
}

// --- selector 9: five status bytes ---

TEST(client_settings_reply, decodes_five_status_bytes_in_order) {
  struct row_s {
    const char *name;
    QByteArray reply;
    bool raw;  // exactly these bytes, not a full control payload
    std::optional<client_settings_status_s> expected;
  };
  const row_s rows[] = {
      {"digits", "10101", false, client_settings_status_s{true, false, true, false, true}},
      {"raw_bytes", bytes({0, 1, 0, 1, 0}), false, client_settings_status_s{false, true, false, true, false}},
      {"mixed", bytes({'1', 1, '0', 1, 0}), true, client_settings_status_s{true, true, false, true, false}},
      {"all_on_exactly_five", "11111", true, client_settings_status_s{true, true, true, true, true}},
      {"four_bytes", "1111", true, std::nullopt},
      {"third_byte_2", "10201", false, std::nullopt},
      {"fifth_byte_letter", "0000x", false, std::nullopt},
      {"empty", QByteArray(), true, std::nullopt},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    rig_s rig;
    if (row.raw) {
      rig.camera->answer_raw(9, row.reply);
    } else {
      rig.camera->answer(9, row.reply);
    }
    const client_settings_status_s untouched{false, false, false, false, true};
    client_settings_status_s status = untouched;
    EXPECT_EQ(rig.client.get_client_settings_status(&status), row.expected.has_value());
    EXPECT_EQ(status, row.expected.value_or(untouched));
    ASSERT_EQ(rig.camera->transfers.size(), 1u);
    EXPECT_EQ(rig.camera->transfers[0].selector, 9);
  }
}

TEST(client_settings_reply, a_failed_read_leaves_the_status_untouched) {
  rig_s rig;  // nothing queued: the read fails
  client_settings_status_s status{false, true, false, true, false};
  EXPECT_FALSE(rig.client.get_client_settings_status(&status));
  EXPECT_EQ(status, (client_settings_status_s{false, true, false, true, false}));
}

}  // namespace
