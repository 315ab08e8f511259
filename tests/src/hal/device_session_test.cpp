// The device session and the factory slots it draws its control and client from.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_uvc_control.h"
#include "fake_xu_camera.h"
#include "hal/device_session.h"
#include "hal/factories.h"
#include "hal/xu/xu_protocol_client.h"

namespace {

using hal::device_model_e;
using hal_test::uvc_camera_state_s;
using hal_test::xu_camera_state_s;

// The vendor and product pair in this path resolves to B717.
const QString b717_path = QStringLiteral(
    "\\\\?\\usb#vid_7a51&pid_b717&mi_00#6&1a2b3c4d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}"
    "\\global");
// Has the same shape as the path above, but its vendor and product resolve to no known model.
const QString other_path = QStringLiteral(
    "\\\\?\\usb#vid_046d&pid_085e&mi_00#6&99&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}"
    "\\global");

// Every test starts and ends with empty slots, as a process does before main() fills them.
class hal_factories : public testing::Test {
 protected:
  // The slots are global to the process, so a factory left by one test would serve the next one.
  // Registering an empty pair also destroys the old factories and whatever they captured.
  void SetUp() override { hal::register_factories({}, {}); }
  void TearDown() override { hal::register_factories({}, {}); }
};

// What the client factory saw, shared between the test and the factory. The control is a borrowed
// pointer, good for comparing only. Each client's camera state is kept here, so it can be read
// after the client is gone. Events must be set before the session opens, because each camera
// copies the pointer when it is made.
struct client_factory_log_s {
  int calls = 0;
  hal::uvc_control_i *control = nullptr;
  device_model_e model = device_model_e::UNKNOWN;
  std::vector<std::shared_ptr<xu_camera_state_s>> cameras;
  std::vector<std::string> *events = nullptr;
};

// Registers a client factory that hands out clients on fresh fake cameras (or null).
std::shared_ptr<client_factory_log_s> register_client_factory(bool gives_clients = true) {
  // The factory holds its own reference to the log, so the log outlives whichever goes first, the
  // test's copy or the slot.
  auto log = std::make_shared<client_factory_log_s>();
  hal::register_factories(
      {}, [log, gives_clients](hal::uvc_control_i *control, device_model_e model) -> std::unique_ptr<hal::xu_client_i> {
        // Counted before the early return, so a factory that gives no client still shows that it
        // was asked.
        ++log->calls;
        log->control = control;
        log->model = model;
        if (!gives_clients) return nullptr;
        auto camera = std::make_shared<xu_camera_state_s>();
        camera->events = log->events;
        log->cameras.push_back(camera);
        // The client owns the transport, so destroying the client marks the camera state as
        // destroyed.
        return std::make_unique<hal::xu_protocol_client>(std::make_unique<hal_test::fake_xu_camera>(camera),
                                                         hal::xu_capabilities_s{});
      });
  return log;
}

// Fills both paths alike. The model is resolved last because it is read from the open path;
// earlier it would stay UNKNOWN.
hal::device_description_s description_for(const QString &path, const QString &name) {
  hal::device_description_s description;
  description.device_path = path;
  description.friendly_name = name;
  description.open_path = path;
  description.resolve_model();
  return description;
}

// The session as the device worker builds it for a camera.
std::unique_ptr<hal::device_session> session_for(const QString &path, std::shared_ptr<uvc_camera_state_s> uvc) {
  auto description = description_for(path, QStringLiteral("Velk Camera"));
  // The move below only passes a reference; the description is really moved inside make_unique,
  // after its model has been read for the extension.
  return std::make_unique<hal::device_session>(std::make_unique<hal_test::fake_uvc_control>(std::move(uvc)),
                                               hal::create_uvc_extension(static_cast<int>(description.model)),
                                               std::move(description));
}

TEST_F(hal_factories, empty_slots_give_null_objects) {
  EXPECT_EQ(hal::create_uvc_control(), nullptr);
  EXPECT_EQ(hal::create_xu_client(nullptr, device_model_e::B717), nullptr);
}

TEST_F(hal_factories, registered_factories_are_called_and_replaced_ones_destroyed) {
  auto uvc = std::make_shared<uvc_camera_state_s>();
  auto captured = std::make_shared<int>(0);
  hal::register_factories([uvc, captured] { return std::make_unique<hal_test::fake_uvc_control>(uvc); }, {});
  // One reference is the test's and one is the registered factory's, so no stray copy of the
  // factory is left.
  EXPECT_EQ(captured.use_count(), 2);

  auto control = hal::create_uvc_control();
  ASSERT_NE(control, nullptr);
  // This registration leaves the control slot empty, which replaces the control factory above. The
  // count of captured falls from 2 to 1, and asking for a control gives null again. The control
  // already made is not affected.
  auto log = register_client_factory();
  EXPECT_EQ(captured.use_count(), 1) << "the replaced factory must be destroyed";
  EXPECT_EQ(hal::create_uvc_control(), nullptr);

  auto client = hal::create_xu_client(control.get(), device_model_e::D473);
  EXPECT_NE(client, nullptr);
  EXPECT_EQ(log->control, control.get());
  EXPECT_EQ(log->model, device_model_e::D473);
}

TEST_F(hal_factories, extensions_exist_for_the_three_known_models_only) {
  // The argument is the model's number: 0 to 2 are the known models, and the values on either side
  // give null.
  EXPECT_NE(hal::create_uvc_extension(0), nullptr);
  EXPECT_NE(hal::create_uvc_extension(1), nullptr);
  EXPECT_NE(hal::create_uvc_extension(2), nullptr);
  EXPECT_EQ(hal::create_uvc_extension(3), nullptr);
  EXPECT_EQ(hal::create_uvc_extension(-1), nullptr);
}

TEST_F(hal_factories, session_of_a_known_model_opens_by_path_and_attaches_a_client) {
  auto log = register_client_factory();
  auto uvc = std::make_shared<uvc_camera_state_s>();
  auto session = session_for(b717_path, uvc);

  ASSERT_TRUE(session->open());

  // The path and the name go to the control in a single call, name first, with no second attempt
  // after a success.
  ASSERT_EQ(uvc->open_calls.size(), 1u);
  EXPECT_EQ(uvc->open_calls[0].first, QStringLiteral("Velk Camera"));
  EXPECT_EQ(uvc->open_calls[0].second, b717_path);
  EXPECT_EQ(log->calls, 1);
  // The factory must get the very control the session owns, since the client is built on it.
  EXPECT_EQ(log->control, session->uvc_control());
  EXPECT_EQ(log->model, device_model_e::B717);
  EXPECT_TRUE(session->is_xu_ready());
  ASSERT_NE(session->xu_client(), nullptr);
  EXPECT_TRUE(session->xu_client()->set_ai(true));
  // One switch reaches the camera as exactly one write, so the client is really connected to this
  // camera.
  EXPECT_EQ(log->cameras[0]->writes(), 1u);
}

TEST_F(hal_factories, session_of_an_unknown_model_has_controls_but_no_extension_unit) {
  auto log = register_client_factory();
  auto uvc = std::make_shared<uvc_camera_state_s>();
  auto session = session_for(other_path, uvc);

  EXPECT_TRUE(session->open());
  EXPECT_TRUE(uvc->open);
  EXPECT_FALSE(session->is_xu_ready());
  EXPECT_EQ(session->xu_client(), nullptr);
  EXPECT_EQ(log->calls, 0);
  // Reattaching is refused too, as there is no extension unit to attach to.
  EXPECT_FALSE(session->reattach_xu_client());
}

TEST_F(hal_factories, model_without_extension_unit_gets_no_client_even_with_an_extension) {
  auto log = register_client_factory();
  auto uvc = std::make_shared<uvc_camera_state_s>();
  // The extension is the one for model 0 while the description resolves to UNKNOWN. The mismatch
  // shows that the description's model decides: the factory is not even asked.
  hal::device_session session(std::make_unique<hal_test::fake_uvc_control>(uvc), hal::create_uvc_extension(0),
                              description_for(other_path, QStringLiteral("Other")));
  EXPECT_TRUE(session.open());
  EXPECT_EQ(log->calls, 0);
  EXPECT_FALSE(session.is_xu_ready());
  EXPECT_EQ(session.xu_client(), nullptr);
}

TEST_F(hal_factories, failed_control_open_fails_the_session_before_any_client_exists) {
  auto log = register_client_factory();
  auto uvc = std::make_shared<uvc_camera_state_s>();
  // Makes the fake control refuse to open. The session has to stop there, so the factory count
  // stays at 0.
  uvc->opens = false;
  auto session = session_for(b717_path, uvc);

  EXPECT_FALSE(session->open());
  EXPECT_EQ(log->calls, 0);
  EXPECT_FALSE(session->is_xu_ready());
}

TEST_F(hal_factories, missing_client_is_no_failure_of_the_session) {
  auto log = register_client_factory(false);
  auto session = session_for(b717_path, std::make_shared<uvc_camera_state_s>());

  EXPECT_TRUE(session->open());
  // The factory was asked once and returned null; the session stays open with its controls but is
  // not ready for extension unit calls.
  EXPECT_EQ(log->calls, 1);
  EXPECT_FALSE(session->is_xu_ready());
  EXPECT_EQ(session->xu_client(), nullptr);
}

TEST_F(hal_factories, control_without_its_own_path_lookup_opens_by_friendly_name) {
  register_client_factory();
  auto uvc = std::make_shared<uvc_camera_state_s>();
  // The basic fake does not override opening by path and name, so the interface's own version runs
  // and ends in plain open(). That fake accepts any non-empty text, so a first try with the path
  // would have been recorded.
  hal::device_session session(std::make_unique<hal_test::fake_uvc_control_basic>(uvc), hal::create_uvc_extension(1),
                              description_for(b717_path, QStringLiteral("Velk Camera")));
  EXPECT_TRUE(session.open());
  ASSERT_EQ(uvc->open_calls.size(), 1u);
  EXPECT_EQ(uvc->open_calls[0].first, QStringLiteral("Velk Camera"));
}

TEST_F(hal_factories, session_without_a_control_does_not_open) {
  auto log = register_client_factory();
  // With a null control, open and reattach must both return false without reaching the factory,
  // which would otherwise be handed a null pointer.
  hal::device_session session(nullptr, hal::create_uvc_extension(1),
                              description_for(b717_path, QStringLiteral("Velk Camera")));
  EXPECT_FALSE(session.open());
  EXPECT_EQ(session.uvc_control(), nullptr);
  EXPECT_FALSE(session.reattach_xu_client());
  EXPECT_EQ(log->calls, 0);
}

TEST_F(hal_factories, destroying_an_open_session_drops_the_client_before_closing_the_control) {
  auto log = register_client_factory();
  std::vector<std::string> events;
  // Both fakes write into one list, which is what makes their order visible. It is set before
  // open(), when the camera state takes its copy of the pointer.
  log->events = &events;
  auto uvc = std::make_shared<uvc_camera_state_s>();
  uvc->events = &events;
  auto session = session_for(b717_path, uvc);
  ASSERT_TRUE(session->open());
  ASSERT_TRUE(events.empty());

  session.reset();

  // The client was built on a raw pointer to the control, so its transport has to go while the
  // control is still open. The control is then closed before it is destroyed.
  EXPECT_EQ(events, (std::vector<std::string>{"transport destroyed", "control closed", "control destroyed"}));
}

TEST_F(hal_factories, close_destroys_the_client_with_its_transport_then_the_control) {
  auto log = register_client_factory();
  std::vector<std::string> events;
  auto uvc = std::make_shared<uvc_camera_state_s>();
  uvc->events = &events;
  auto session = session_for(b717_path, uvc);
  ASSERT_TRUE(session->open());
  // A shared copy of the state, still readable after close() has destroyed the client.
  auto camera = log->cameras.at(0);
  ASSERT_FALSE(camera->destroyed);

  session->close();

  EXPECT_TRUE(camera->destroyed);
  EXPECT_TRUE(uvc->destroyed);
  // close() gives up the control itself, not just its connection, so a pointer taken from
  // uvc_control() earlier is dangling from here on.
  EXPECT_EQ(session->uvc_control(), nullptr);
  EXPECT_EQ(session->xu_client(), nullptr);
  EXPECT_FALSE(session->is_xu_ready());
  session.reset();
  // The destructor runs after an explicit close() here, and the count must still be 1.
  EXPECT_EQ(uvc->close_calls, 1) << "a closed session closes nothing twice";
}

TEST_F(hal_factories, reattach_replaces_the_client) {
  auto log = register_client_factory();
  auto session = session_for(b717_path, std::make_shared<uvc_camera_state_s>());
  ASSERT_TRUE(session->open());

  EXPECT_TRUE(session->reattach_xu_client());

  // One call came from open() and one from the reattachment.
  EXPECT_EQ(log->calls, 2);
  // The first client is gone with its transport, so a client pointer fetched before reattaching
  // must not be used again.
  EXPECT_TRUE(log->cameras.at(0)->destroyed);
  EXPECT_FALSE(log->cameras.at(1)->destroyed);
  EXPECT_NE(session->xu_client(), nullptr);
  EXPECT_TRUE(session->xu_client()->set_hdr(true));
  // The write lands on the second camera and none on the first, so the session hands out the new
  // client.
  EXPECT_EQ(log->cameras.at(1)->writes(), 1u);
  EXPECT_EQ(log->cameras.at(0)->writes(), 0u);
}

TEST(device_session, meta_object_names_the_class_in_its_namespace) {
  // Without its own Q_OBJECT macro the class would inherit the meta object of its base and report
  // that name instead.
  EXPECT_STREQ(hal::device_session::staticMetaObject.className(), "hal::device_session");
}

}  // namespace
