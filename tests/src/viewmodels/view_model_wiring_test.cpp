// The view model's meta-object contract, its construction from the settings file, the wiring of
// the device manager's signals, and the neutral answers of a view model without a manager.
#include <QFileInfo>

#include "view_model_fixture.h"

namespace {

using vm_test::signal_log;
using vm_test::view_model_test;

// Compares signatures as text and in index order, so reordering, renaming or retyping a signal or
// slot fails here as surely as removing one. A new slot belongs at the end of the list, as
// on_record_error does, to leave the existing indexes alone.
TEST(view_model_meta_object, lists_its_signals_then_its_slots_in_contract_order_and_no_properties) {
  const QStringList expected = {
      // signals
      "camera_list_changed()", "camera_connected(bool,QString)", "camera_disconnected()", "camera_release_finished()",
      "all_activities_stopped()", "has_device_display_changed(bool)", "preview_first_frame_ready()",
      "preview_frame_ready()", "preview_error(QString)", "resolution_changed(QString)", "frame_rate_changed(int)",
      "audio_level_changed(float,bool)", "device_resolutions_changed()", "mic_index_changed(int)",
      "mic_enabled_changed(bool)", "recording_changed(bool)", "record_time_changed(QString)", "vcam_changed(bool)",
      "beauty_enabled_changed(bool)", "fullscreen_changed(bool)", "snapshot_saved(QString)", "snapshot_failed(QString)",
      "record_saved(QString)", "record_failed(QString)", "capabilities_changed(hal::xu_capabilities_s,bool,bool)",
      "control_session_ready()", "ptz_capability_changed(bool,bool)",
      "control_value_updated(hal::uvc_control_code_e,int)", "xu_client_settings_updated(hal::client_settings_status_s)",
      "camera_sleep_changed(bool)", "xu_toggle_state_changed(hal::xu_feature_id_e,bool)",
      "xu_toggle_state_queried(hal::xu_feature_id_e,bool)", "xu_portrait_screen_queried(hal::portrait_screen_mode_e)",
      "xu_follow_mode_queried(hal::follow_mode_e)",
      "vcam_capabilities_changed(platform::vcam::virtual_camera_capabilities_s)", "vcam_installed(bool,QString)",
      "vcam_uninstalled(bool,QString)", "vcam_started(bool,QString)", "vcam_stopped()",
      // public slots
      "set_resolution(QString)", "set_frame_rate(int)", "set_mic_index(int)", "toggle_mic()", "toggle_recording()",
      "toggle_vcam()", "toggle_fullscreen()", "take_snapshot()",
      // private slots
      "on_camera_list_changed()", "on_microphone_list_changed()", "on_camera_connected(QString,bool,QString)",
      "on_camera_disconnected(QString)", "on_all_activities_stopped()", "on_capture_format_changed(QSize,int)",
      "on_capabilities_changed(hal::xu_capabilities_s,bool,bool)", "on_control_session_ready()",
      "on_xu_client_settings_updated(hal::client_settings_status_s)",
      "on_vcam_capabilities_changed(platform::vcam::virtual_camera_capabilities_s)", "on_vcam_installed(bool,QString)",
      "on_vcam_uninstalled(bool,QString)", "on_vcam_started(bool,QString)", "on_vcam_stopped()",
      // appended for recording failures
      "on_record_error(int,QString)"};
  const QMetaObject &meta = camera_view_model::staticMetaObject;
  EXPECT_STREQ(meta.className(), "camera_view_model");
  // The offset counts inherited properties, so equality means the class adds none of its own.
  EXPECT_EQ(meta.propertyCount(), meta.propertyOffset());
  QStringList actual;
  int signal_count = 0;
  // Starting at the offset leaves out the methods inherited from QObject, so index 0 of the
  // expected list is the first signal of this class.
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
    const QMetaMethod method = meta.method(i);
    actual << QString::fromLatin1(method.methodSignature());
    if (method.methodType() == QMetaMethod::Signal) ++signal_count;
    // The 39 signals take positions 0 to 38, so the eight public slots sit at 39 to 46 and the
    // private ones follow. Adding a signal moves this range as well as the count checked below.
    const bool public_slot = i - meta.methodOffset() >= 39 && i - meta.methodOffset() <= 46;
    if (method.methodType() == QMetaMethod::Slot) {
      EXPECT_EQ(method.access() == QMetaMethod::Public, public_slot) << method.methodSignature().constData();
    }
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(signal_count, 39);
  camera_view_model model;
  // The cast by name gives null for a name the object does not have, so this ties the class name
  // to a live instance.
  EXPECT_NE(model.qt_metacast("camera_view_model"), nullptr);
}

// Building the model may create the data folder but not the settings file. A file written here
// would turn the defaults into stored choices on the very first run.
TEST_F(view_model_test, first_run_without_a_settings_file_takes_the_defaults_and_writes_nothing) {
  camera_view_model model;
  EXPECT_EQ(model.current_resolution(), "1920 x 1080");
  EXPECT_EQ(model.current_frame_rate(), 30);
  EXPECT_EQ(model.record_time_text(), "00:00:00");
  EXPECT_TRUE(model.is_mic_enabled());
  EXPECT_FALSE(model.is_recording());
  EXPECT_TRUE(QFileInfo(data_ + "/VelkClient").isDir());
  EXPECT_FALSE(QFileInfo::exists(settings_path()));
  // Hardware acceleration starts on: switching it on again changes nothing.
  model.set_hardware_acceleration(true);
  EXPECT_FALSE(QFileInfo::exists(settings_path()));
}

// The stored rate of 60 is there to be ignored: both the getter and the capture format handed to
// the manager stay at 30. The other keys differ from one another in effect, so each can be
// recognised in the calls.
TEST_F(view_model_test, reads_its_video_keys_but_never_the_stored_frame_rate) {
  preset("video/defaultResolution", "1280 x 720");
  preset("video/defaultFrameRate", 60);
  preset("video/hardwareAcceleration", false);
  preset("video/osdTimeEnabled", true);
  preset("video/osdInfoEnabled", true);
  auto model = make_model();
  EXPECT_EQ(model->current_resolution(), "1280 x 720");
  EXPECT_EQ(model->current_frame_rate(), 30);
  manager_->previewing = false;
  model->start_preview();
  // Every setting is handed over before the preview starts, and the exact list also proves the
  // order. It holds no scan calls, so the fixture's model starts out with an empty call record.
  EXPECT_EQ(manager_->calls,
            (QStringList{"set_capture_format(1280 x 720,30)", "set_hardware_acceleration(false)",
                         "set_osd_time_enabled(true)", "set_osd_info_enabled(true)", "start_preview_async()"}));
}

TEST_F(view_model_test, construction_with_a_manager_scans_and_starts_the_monitor_once_after_connecting) {
  // The scan answers inside the call: the list reaches the view model only if it is connected by then.
  manager_->camera_list = {platform::camera_device_info_s{"cam", "path", {}, 0, {}}};
  // The hook makes the fake answer during the scan call itself. The signal carries no list, so the
  // camera has to be in the manager beforehand for the model to find it.
  manager_->during_refresh_cameras = [this] { emit manager_->camera_list_changed(); };
  // Built directly and not through the fixture's helper, because the calls made during
  // construction are what is being checked.
  camera_view_model model(manager_);
  EXPECT_EQ(manager_->calls,
            (QStringList{"refresh_cameras_async()", "refresh_microphones_async()", "start_hotplug_monitor()"}));
  EXPECT_TRUE(model.has_device());
}

// A manager handed over later must get the same three calls, in the same order, as one given to
// the constructor.
TEST_F(view_model_test, set_device_manager_connects_and_starts_a_new_manager) {
  camera_view_model model;
  model.set_device_manager(manager_);
  EXPECT_EQ(manager_->calls,
            (QStringList{"refresh_cameras_async()", "refresh_microphones_async()", "start_hotplug_monitor()"}));
  signal_log log(model);
  emit manager_->camera_release_finished();
  // The signal must show up exactly once: a second connection to the same manager would log it
  // twice.
  EXPECT_EQ(log.take(), QStringList{"camera_release_finished()"});
}

// One manager signal and what the log must hold after it, in order. An empty list means the signal
// must cause no signal of the view model at all.
struct forward_case_s {
  const char *name;
  std::function<void(fake_device_manager &)> emit_from_manager;
  QStringList expected;
};

// A default status counts as awake, which is why its case expects the settings update alone,
// without a camera_sleep_changed.
hal::client_settings_status_s awake_status() { return {}; }

// Arguments the windows have no use for are dropped on the way: the 77 of frame_ready, and the
// path and code of device_error. For the virtual camera, the state change comes before the result,
// so a listener to the result already finds the new state. A refused start sends
// vcam_changed(false) too, although no earlier case had switched it on.
TEST_F(view_model_test, each_manager_signal_reaches_the_windows_as_the_view_models_signal_or_not_at_all) {
  const forward_case_s cases[] = {
      forward_case_s{"release_finished",
                     [](fake_device_manager &m) { emit m.camera_release_finished(); },
                     {"camera_release_finished()"}},
      forward_case_s{"frame_ready_without_its_generation",
                     [](fake_device_manager &m) { emit m.frame_ready(77); },
                     {"preview_frame_ready()"}},
      forward_case_s{"device_error_as_its_message",
                     [](fake_device_manager &m) { emit m.device_error("path", 1003, "busy text"); },
                     {"preview_error(busy text)"}},
      forward_case_s{"audio_level",
                     [](fake_device_manager &m) { emit m.audio_level_changed(0.5f, true); },
                     {"audio_level_changed(0.5,true)"}},
      forward_case_s{"capabilities",
                     [](fake_device_manager &m) { emit m.device_capabilities_ready({}, true, false); },
                     {"capabilities_changed(hal::xu_capabilities_s,true,false)"}},
      forward_case_s{"control_session",
                     [](fake_device_manager &m) { emit m.control_session_ready(); },
                     {"control_session_ready()"}},
      forward_case_s{"ptz_capability",
                     [](fake_device_manager &m) { emit m.ptz_capability_changed(false, true); },
                     {"ptz_capability_changed(false,true)"}},
      forward_case_s{"control_value",
                     [](fake_device_manager &m) { emit m.control_value_updated(hal::uvc_control_code_e::zoom, 7); },
                     {"control_value_updated(4106,7)"}},
      forward_case_s{"client_settings_of_an_awake_camera",
                     [](fake_device_manager &m) { emit m.xu_client_settings_updated(awake_status()); },
                     {"xu_client_settings_updated(hal::client_settings_status_s)"}},
      forward_case_s{"toggle_state",
                     [](fake_device_manager &m) { emit m.xu_toggle_state_queried(hal::xu_feature_id_e::hdr, true); },
                     {"xu_toggle_state_queried(6,true)"}},
      forward_case_s{
          "portrait_screen",
          [](fake_device_manager &m) { emit m.xu_portrait_screen_queried(hal::portrait_screen_mode_e::portrait_2); },
          {"xu_portrait_screen_queried(2)"}},
      forward_case_s{"follow_mode",
                     [](fake_device_manager &m) { emit m.xu_follow_mode_queried(hal::follow_mode_e::hand); },
                     {"xu_follow_mode_queried(4)"}},
      forward_case_s{"vcam_capabilities",
                     [](fake_device_manager &m) { emit m.virtual_camera_capabilities_changed({}); },
                     {"vcam_capabilities_changed(platform::vcam::virtual_camera_capabilities_s)"}},
      forward_case_s{"vcam_installed",
                     [](fake_device_manager &m) { emit m.virtual_camera_installed(false, "no"); },
                     {"vcam_installed(false,no)"}},
      forward_case_s{"vcam_uninstalled",
                     [](fake_device_manager &m) { emit m.virtual_camera_uninstalled(true, ""); },
                     {"vcam_uninstalled(true,)"}},
      forward_case_s{"vcam_start_refused",
                     [](fake_device_manager &m) { emit m.virtual_camera_started(false, "why"); },
                     {"vcam_changed(false)", "vcam_started(false,why)"}},
      forward_case_s{"vcam_started",
                     [](fake_device_manager &m) { emit m.virtual_camera_started(true, ""); },
                     {"vcam_changed(true)", "vcam_started(true,)"}},
      forward_case_s{"vcam_stopped",
                     [](fake_device_manager &m) { emit m.virtual_camera_stopped(); },
                     {"vcam_changed(false)", "vcam_stopped()"}},
      forward_case_s{
          "record_duration_is_not_used", [](fake_device_manager &m) { emit m.record_duration_changed(5); }, {}},
      forward_case_s{
          "current_camera_is_not_used", [](fake_device_manager &m) { emit m.current_camera_changed({}); }, {}},
      forward_case_s{
          "current_microphone_is_not_used", [](fake_device_manager &m) { emit m.current_microphone_changed({}); }, {}}};
  // One model serves all the cases in table order, so a state set by one case, such as the started
  // virtual camera, is still there for the next.
  auto model = make_model();
  signal_log log(*model);
  for (const forward_case_s &c : cases) {
    SCOPED_TRACE(c.name);
    c.emit_from_manager(*manager_);
    // Taking the log also empties it, so each case sees just its own signals. Enums appear as
    // their numbers, such as 4106 for zoom, and structures as their type name, so the contents of
    // a structure are not compared here.
    EXPECT_EQ(log.take(), c.expected);
  }
  // None of them calls back into the manager.
  EXPECT_EQ(manager_->calls, QStringList{});
}

// With no manager set, each query has to give an empty, zero or false answer instead of reaching
// through a null pointer.
TEST_F(view_model_test, a_standalone_view_model_answers_neutrally_and_stops_at_once) {
  camera_view_model model;
  signal_log log(model);
  EXPECT_TRUE(model.cameras().isEmpty());
  EXPECT_EQ(model.current_device_model(), hal::device_model_e::UNKNOWN);
  EXPECT_EQ(model.ptz_mode(), 0);
  EXPECT_EQ(model.model_feature_flags(), 0);
  EXPECT_FALSE(model.xu_capabilities().any());
  EXPECT_FALSE(model.is_camera_connected());
  EXPECT_FALSE(model.is_previewing());
  EXPECT_TRUE(model.current_camera_name().isEmpty());
  EXPECT_TRUE(model.uvc_controls().isEmpty());
  QList<hal::uvc_control_info_s> controls;
  // False tells the caller that nothing was refreshed.
  EXPECT_FALSE(model.refresh_uvc_controls(controls));
  const core::av::video_frame_s frame = model.latest_frame();
  // An empty frame has zeros in its size and format fields and no bytes, the same shape that a
  // snapshot rejects as unusable.
  EXPECT_EQ(frame.width + frame.height + frame.stride + frame.format, 0);
  EXPECT_TRUE(frame.data.isEmpty());
  EXPECT_EQ(model.device_manager_impl(), nullptr);
  // Both toggles do nothing and stay silent without a manager, unlike a snapshot, which reports a
  // failure.
  model.toggle_recording();
  model.toggle_vcam();
  EXPECT_EQ(log.take(), QStringList{});
  // There is no manager to wait for, so the model itself announces that everything has stopped. A
  // caller that waits for this signal before going on, for example to close, would otherwise wait
  // forever.
  model.stop_all_activities();
  EXPECT_EQ(log.take(), QStringList{"all_activities_stopped()"});
}

}  // namespace
