// The session's extension: attaching and detaching the client, and forwarding to it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "fake_uvc_control.h"
#include "fake_xu_camera.h"
#include "hal/xu/xu_protocol_client.h"
#include "hal/xu_delegating_extension.h"

namespace {

using hal::xu_delegating_extension;
using hal_test::xu_camera_state_s;

struct rig_s {
  std::shared_ptr<xu_camera_state_s> camera = std::make_shared<xu_camera_state_s>();
  hal_test::fake_uvc_control control{std::make_shared<hal_test::uvc_camera_state_s>()};
  xu_delegating_extension extension;

  std::unique_ptr<hal::xu_client_i> make_client(const hal::xu_capabilities_s &caps = {}) {
    return std::make_unique<hal::xu_protocol_client>(std::make_unique<hal_test::fake_xu_camera>(camera), caps);
  }
};

hal::xu_capabilities_s some_capabilities() {
  hal::xu_capabilities_s caps;
  caps.bytes[18] = 1;  // follow mode readable
  return caps;
}

TEST(xu_delegating_extension, attach_without_a_control_leaves_the_client_with_the_caller) {
  rig_s rig;
  auto client = rig.make_client();
  hal::xu_client_i *raw = client.get();

  EXPECT_FALSE(rig.extension.attach(nullptr, std::move(client)));

  EXPECT_EQ(client.get(), raw);
  EXPECT_EQ(rig.extension.xu_client(), nullptr);
  EXPECT_EQ(rig.extension.control(), nullptr);
  EXPECT_FALSE(rig.extension.is_ready());
  EXPECT_FALSE(rig.camera->destroyed);
}

TEST(xu_delegating_extension, attach_with_a_null_client_remembers_only_the_control) {
  rig_s rig;
  EXPECT_FALSE(rig.extension.attach(&rig.control, nullptr));
  EXPECT_EQ(rig.extension.xu_client(), nullptr);
  EXPECT_EQ(rig.extension.control(), &rig.control);
  EXPECT_FALSE(rig.extension.is_ready());
  EXPECT_EQ(rig.extension.capabilities(), hal::xu_capabilities_s{});
}

TEST(xu_delegating_extension, attach_takes_the_client_and_reports_its_readiness) {
  rig_s rig;
  auto client = rig.make_client(some_capabilities());
  hal::xu_client_i *raw = client.get();

  EXPECT_TRUE(rig.extension.attach(&rig.control, std::move(client)));
  EXPECT_EQ(rig.extension.xu_client(), raw);
  EXPECT_TRUE(rig.extension.is_ready());
  EXPECT_EQ(rig.extension.capabilities(), some_capabilities());

  // A client whose transport is not bound is attached, but not ready.
  rig_s unbound;
  unbound.camera->bound = false;
  EXPECT_FALSE(unbound.extension.attach(&unbound.control, unbound.make_client()));
  EXPECT_NE(unbound.extension.xu_client(), nullptr);
}

TEST(xu_delegating_extension, attaching_again_destroys_the_previous_client) {
  rig_s rig;
  ASSERT_TRUE(rig.extension.attach(&rig.control, rig.make_client()));
  auto second_camera = std::make_shared<xu_camera_state_s>();
  EXPECT_TRUE(rig.extension.attach(
      &rig.control, std::make_unique<hal::xu_protocol_client>(std::make_unique<hal_test::fake_xu_camera>(second_camera),
                                                              hal::xu_capabilities_s{})));
  EXPECT_TRUE(rig.camera->destroyed);
  EXPECT_FALSE(second_camera->destroyed);
}

TEST(xu_delegating_extension, toggle_code_16_is_the_ai_switch_and_nothing_else_is_known) {
  rig_s rig;
  ASSERT_TRUE(rig.extension.attach(&rig.control, rig.make_client()));

  EXPECT_TRUE(rig.extension.set_toggle_by_code(16, true));
  EXPECT_TRUE(rig.extension.set_toggle_by_code(16, false));
  EXPECT_FALSE(rig.extension.set_toggle_by_code(15, true));
  EXPECT_FALSE(rig.extension.set_toggle_by_code(0, true));

  ASSERT_EQ(rig.camera->transfers.size(), 2u);
  EXPECT_EQ(rig.camera->transfers[0].selector, 1);
  EXPECT_EQ(rig.camera->transfers[0].sent, QByteArray("AI_ON"));
  EXPECT_EQ(rig.camera->transfers[1].sent, QByteArray("AI_OFF"));
}

TEST(xu_delegating_extension, any_control_supported_needs_a_ready_client_with_capabilities) {
  rig_s zero;
  ASSERT_TRUE(zero.extension.attach(&zero.control, zero.make_client()));
  EXPECT_FALSE(zero.extension.any_control_supported());

  rig_s some;
  ASSERT_TRUE(some.extension.attach(&some.control, some.make_client(some_capabilities())));
  EXPECT_TRUE(some.extension.any_control_supported());

  some.camera->bound = false;
  EXPECT_FALSE(some.extension.any_control_supported());

  xu_delegating_extension empty;
  EXPECT_FALSE(empty.any_control_supported());
  EXPECT_FALSE(empty.reserved_query_1());
  EXPECT_FALSE(empty.reserved_query_2());
}

// Each forwarding operation with the selector it reaches and whether it writes.
struct forward_s {
  const char *name;
  std::function<bool(hal::uvc_extension_i &)> call;
  int selector;
  bool is_write;
};

std::vector<forward_s> forwarding_operations() {
  using hal::uvc_extension_i;
  return {
      {"get_client_settings_status",
       [](uvc_extension_i &e) {
         hal::client_settings_status_s s;
         return e.get_client_settings_status(&s);
       },
       9, false},
      {"set_ai", [](uvc_extension_i &e) { return e.set_ai(true); }, 1, true},
      {"get_ai",
       [](uvc_extension_i &e) {
         bool v;
         return e.get_ai(&v);
       },
       1, false},
      {"set_hdr", [](uvc_extension_i &e) { return e.set_hdr(true); }, 7, true},
      {"get_hdr",
       [](uvc_extension_i &e) {
         bool v;
         return e.get_hdr(&v);
       },
       7, false},
      {"set_auto_framing", [](uvc_extension_i &e) { return e.set_auto_framing(true); }, 2, true},
      {"get_auto_framing",
       [](uvc_extension_i &e) {
         bool v;
         return e.get_auto_framing(&v);
       },
       2, false},
      {"set_face_tracking", [](uvc_extension_i &e) { return e.set_face_tracking(true); }, 3, true},
      {"get_face_tracking",
       [](uvc_extension_i &e) {
         bool v;
         return e.get_face_tracking(&v);
       },
       3, false},
      {"set_white_board", [](uvc_extension_i &e) { return e.set_white_board(true); }, 4, true},
      {"get_white_board",
       [](uvc_extension_i &e) {
         bool v;
         return e.get_white_board(&v);
       },
       4, false},
      {"set_face_ae", [](uvc_extension_i &e) { return e.set_face_ae(true); }, 5, true},
      {"get_face_ae",
       [](uvc_extension_i &e) {
         bool v;
         return e.get_face_ae(&v);
       },
       5, false},
      {"set_beauty", [](uvc_extension_i &e) { return e.set_beauty(true); }, 6, true},
      {"get_beauty",
       [](uvc_extension_i &e) {
         bool v;
         return e.get_beauty(&v);
       },
       6, false},
      {"set_portrait_screen",
       [](uvc_extension_i &e) { return e.set_portrait_screen(hal::portrait_screen_mode_e::portrait_2); }, 8, true},
      {"get_portrait_screen",
       [](uvc_extension_i &e) {
         hal::portrait_screen_mode_e m;
         return e.get_portrait_screen(&m);
       },
       8, false},
      {"set_follow_mode", [](uvc_extension_i &e) { return e.set_follow_mode(hal::follow_mode_e::multi_person); }, 10,
       true},
      {"get_follow_mode",
       [](uvc_extension_i &e) {
         hal::follow_mode_e m;
         return e.get_follow_mode(&m);
       },
       10, false},
  };
}

TEST(xu_delegating_extension, every_operation_reaches_its_selector_through_the_client) {
  for (const auto &op : forwarding_operations()) {
    SCOPED_TRACE(op.name);
    rig_s rig;
    rig.camera->answer(std::uint8_t(op.selector), "11111");
    ASSERT_TRUE(rig.extension.attach(&rig.control, rig.make_client()));

    EXPECT_TRUE(op.call(rig.extension));
    ASSERT_EQ(rig.camera->transfers.size(), 1u);
    EXPECT_EQ(rig.camera->transfers[0].selector, op.selector);
    EXPECT_EQ(rig.camera->transfers[0].is_write, op.is_write);
  }
}

TEST(xu_delegating_extension, every_operation_fails_after_detach_which_destroys_the_client) {
  rig_s rig;
  for (int selector = 1; selector <= 10; ++selector) rig.camera->answer(selector, "11111");
  ASSERT_TRUE(rig.extension.attach(&rig.control, rig.make_client(some_capabilities())));

  rig.extension.detach();

  EXPECT_TRUE(rig.camera->destroyed);
  EXPECT_EQ(rig.extension.xu_client(), nullptr);
  EXPECT_EQ(rig.extension.control(), nullptr);
  EXPECT_FALSE(rig.extension.is_ready());
  EXPECT_EQ(rig.extension.capabilities(), hal::xu_capabilities_s{});
  EXPECT_FALSE(rig.extension.set_toggle_by_code(16, true));
  for (const auto &op : forwarding_operations()) EXPECT_FALSE(op.call(rig.extension)) << op.name;
}

}  // namespace
