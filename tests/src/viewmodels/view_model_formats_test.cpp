// Cameras, the format negotiation at connect, resolution and frame-rate choices, the capture's
// format reports, microphones, switches and the stop of all activities.
#include <QFileInfo>

#include "recording_effect_target.h"
#include "view_model_fixture.h"
#include "viewmodels/format_rules.h"

namespace {

using vm_test::offered;
using vm_test::signal_log;
using vm_test::view_model_test;

// The rule runs in three steps: an offered current rate stays, otherwise 30 is taken if offered,
// otherwise the offered rate closest to 30. The last step settles ties downwards.
TEST(frame_rate_rule, keeps_an_offered_rate_else_thirty_else_the_nearest_to_thirty_lower_first) {
  struct case_s {
    QList<int> offered;
    int current;
    int expected;
  };
  // With {25, 50} and 60, the distances to 30 are 5 and 20, so 25 wins. With {20, 40} both are 10
  // away and the lower 20 is taken. With {5, 10, 45} the 45 is 15 away and beats 10 at 20. An
  // empty list leaves nothing to choose from, so the current 24 comes back unchanged.
  const case_s cases[] = {
      {{25, 50}, 60, 25}, {{20, 40}, 60, 20},    {{15, 30, 60}, 24, 30}, {{60}, 30, 60},
      {{30, 60}, 60, 60}, {{5, 10, 45}, 60, 45}, {{}, 24, 24},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(testing::Message() << "offered " << c.offered.size() << " rates, current " << c.current);
    EXPECT_EQ(viewmodels::negotiate_frame_rate(c.offered, c.current), c.expected);
  }
}

TEST(resolution_text, reads_only_a_lower_case_x_between_two_numbers) {
  struct case_s {
    const char *text;
    std::optional<QSize> expected;
  };
  // Outer blanks and missing blanks around the x do not matter, but there must be exactly two
  // numbers: "1920 x" has one, "1 x 2 x 3" has three. A refused text gives nullopt rather than an
  // empty size, so callers can tell it from a parsed one.
  const case_s cases[] = {
      {"1920 x 1080", QSize(1920, 1080)},
      {" 640x480 ", QSize(640, 480)},
      {"1920X1080", std::nullopt},
      {"1920 x", std::nullopt},
      {"x", std::nullopt},
      {"1 x 2 x 3", std::nullopt},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(viewmodels::parse_resolution_text(c.text), c.expected);
  }
  // The written form has a blank on both sides of a lower-case x, a form the parser above accepts,
  // so a size saved as text can be read back.
  EXPECT_EQ(viewmodels::resolution_text(QSize(1280, 720)), "1280 x 720");
}

// One negotiation: the format chosen before the connect, the formats the camera offers, and what
// must follow. Signals are compared in emission order, and an empty manager_calls means the
// capture format must not be set again.
struct connect_case_s {
  const char *name;
  QList<platform::resolution_info_s> offered;
  QString chosen;
  int chosen_fps;
  QString resolution;
  int fps;
  QStringList signals_after_connect;
  QStringList manager_calls;
};

TEST_F(view_model_test, a_successful_connect_negotiates_the_chosen_format_and_saves_it) {
  // The size is settled first, and the rate is then negotiated against the rates of that size. In
  // both_change, 1920 x 1080 is not offered, so the first size 1280 x 720 is taken; its rates 20
  // and 40 are equally far from 30, so 60 becomes 20. Both changes reach the manager in a single
  // set_capture_format call, and camera_connected comes last, when the model already holds the
  // final format.
  const connect_case_s cases[] = {
      {"offered_format_is_kept",
       {offered(1280, 720, {30}), offered(1920, 1080, {30, 60})},
       "1920 x 1080",
       60,
       "1920 x 1080",
       60,
       {"device_resolutions_changed()", "camera_connected(true,)"},
       {}},
      {"unoffered_size_falls_back_to_1080p_even_when_the_rate_stays",
       {offered(1280, 720, {30}), offered(1920, 1080, {30})},
       "2560 x 1440",
       30,
       "1920 x 1080",
       30,
       {"device_resolutions_changed()", "resolution_changed(1920 x 1080)", "camera_connected(true,)"},
       {"set_capture_format(1920 x 1080,30)"}},
      {"neither_chosen_nor_1080p_takes_the_first_size",
       {offered(1280, 720, {30}), offered(640, 480, {30})},
       "2560 x 1440",
       30,
       "1280 x 720",
       30,
       {"device_resolutions_changed()", "resolution_changed(1280 x 720)", "camera_connected(true,)"},
       {"set_capture_format(1280 x 720,30)"}},
      {"rate_falls_back_to_the_nearest_to_thirty",
       {offered(1920, 1080, {25, 50})},
       "1920 x 1080",
       60,
       "1920 x 1080",
       25,
       {"device_resolutions_changed()", "frame_rate_changed(25)", "camera_connected(true,)"},
       {"set_capture_format(1920 x 1080,25)"}},
      {"both_change",
       {offered(1280, 720, {20, 40})},
       "1920 x 1080",
       60,
       "1280 x 720",
       20,
       {"device_resolutions_changed()", "resolution_changed(1280 x 720)", "frame_rate_changed(20)",
        "camera_connected(true,)"},
       {"set_capture_format(1280 x 720,20)"}},
  };
  for (const connect_case_s &c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case saved its negotiated format to the same file, which would otherwise leak
    // into this one. The chosen size is then preset before the model is built, as no later step
    // here hands it over.
    QFile::remove(settings_path());
    preset("video/defaultResolution", c.chosen);
    auto model = make_model();
    model->set_frame_rate(c.chosen_fps);
    // Choosing a rate that differs from the current one already sends set_capture_format, so that
    // call is forgotten here. The signal log is attached later for the same reason: it must see
    // just what the connect causes.
    manager_->calls.clear();
    manager_->resolutions = c.offered;
    signal_log log(*model);
    // The fake's signal is emitted directly and the results are read straight afterwards with no
    // event loop in between, so the model has to finish the negotiation inside this emit.
    emit manager_->camera_connected("path", true, "");
    EXPECT_EQ(log.take(), c.signals_after_connect);
    EXPECT_EQ(manager_->calls, c.manager_calls);
    EXPECT_EQ(model->current_resolution(), c.resolution);
    EXPECT_EQ(model->current_frame_rate(), c.fps);
    // The fallback replaces the user's choice in the settings too: a preset 2560 x 1440 ends up
    // stored as 1920 x 1080.
    EXPECT_EQ(stored("video/defaultResolution").toString(), c.resolution);
    EXPECT_EQ(stored("video/defaultFrameRate").toInt(), c.fps);
    EXPECT_EQ(model->resolutions().size(), c.offered.size());
  }
}

// A successful connect with an empty format list has nothing to negotiate against, so it is
// treated like a failed one: the result is passed on, and the format, the manager and the settings
// stay as they were.
TEST_F(view_model_test, a_connect_without_formats_or_without_success_only_reports_the_result) {
  auto model = make_model();
  signal_log log(*model);
  manager_->resolutions = {};
  emit manager_->camera_connected("path", true, "");
  emit manager_->camera_connected("path", false, QString::fromUtf8("设备未找到"));
  EXPECT_EQ(log.take(),
            (QStringList{"camera_connected(true,)", QString::fromUtf8("camera_connected(false,设备未找到)")}));
  EXPECT_EQ(manager_->calls, QStringList{});
  // The fixture's SetUp does not delete the settings file, so this check needs a root in which no
  // earlier test has left one. It also shows that building the model writes no defaults.
  EXPECT_FALSE(QFileInfo::exists(settings_path()));
  EXPECT_EQ(model->current_resolution(), "1920 x 1080");
}

TEST_F(view_model_test, choosing_a_resolution_adapts_the_frame_rate_and_posts_the_effects) {
  // Declared before the model so that it is destroyed after it; the model routed to it never
  // outlives it.
  vm_test::effect_thread pipeline;
  auto model = make_model();
  pipeline.route(*model);
  manager_->resolutions = {offered(1280, 720, {15, 25}), offered(1920, 1080, {30, 60})};
  emit manager_->camera_connected("path", true, "");
  // The connect keeps the default 1920 x 1080 at 30, which is offered. Its calls and effect tasks
  // are dropped so that the checks below start from nothing.
  manager_->calls.clear();
  pipeline.drain();
  signal_log log(*model);

  // Choosing the size already in use is a no-op: no signal and no effect task.
  model->set_resolution("1920 x 1080");
  EXPECT_EQ(log.take(), QStringList{});
  EXPECT_TRUE(pipeline.drain().isEmpty());

  // 1280 x 720 offers 15 and 25. The current 30 is missing, and 25 is closer to 30 than 15 is, so
  // the rate follows the size. The manager gets size and rate together, and the effects are posted
  // again for the new size.
  model->set_resolution("1280 x 720");
  EXPECT_EQ(log.take(), (QStringList{"resolution_changed(1280 x 720)", "frame_rate_changed(25)"}));
  EXPECT_EQ(manager_->calls, QStringList{"set_capture_format(1280 x 720,25)"});
  EXPECT_EQ(stored("video/defaultFrameRate").toInt(), 25);
  EXPECT_FALSE(pipeline.drain().isEmpty());

  // No rates are found for an upper-case X: the rate stays and the text goes on unchanged.
  manager_->calls.clear();
  model->set_resolution("1920X1080");
  EXPECT_EQ(log.take(), QStringList{"resolution_changed(1920X1080)"});
  EXPECT_EQ(manager_->calls, QStringList{"set_capture_format(1920X1080,25)"});
  EXPECT_EQ(model->current_frame_rate(), 25);

  manager_->calls.clear();
  // Repeating the current rate does nothing. 240 is in neither offered list and still goes
  // through: an explicit rate choice is passed on as given, unlike the rate that follows a change
  // of size.
  model->set_frame_rate(25);
  model->set_frame_rate(240);
  EXPECT_EQ(log.take(), QStringList{"frame_rate_changed(240)"});
  EXPECT_EQ(manager_->calls, QStringList{"set_capture_format(1920X1080,240)"});
}

// Here the format comes from the capture instead of the user. A usable report overrides the chosen
// format and is saved, while one without a valid size or rate is ignored as a whole.
TEST_F(view_model_test, a_reported_capture_format_corrects_the_chosen_one) {
  struct case_s {
    const char *name;
    QSize size;
    int fps;
    QStringList signals_emitted;
    bool posts_effects;
    QString saved_resolution;
  };
  // QSize(-1, -1) is an invalid size, and one bad half is enough to drop the report, even if the
  // other half is good. A report equal to the choice emits and saves nothing but still posts the
  // effects.
  const case_s cases[] = {
      {"no_size", QSize(-1, -1), 30, {}, false, {}},
      {"no_rate", QSize(1920, 1080), 0, {}, false, {}},
      {"as_chosen", QSize(1920, 1080), 30, {}, true, {}},
      {"other_format",
       QSize(640, 480),
       25,
       {"resolution_changed(640 x 480)", "frame_rate_changed(25)"},
       true,
       "640 x 480"},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(settings_path());
    vm_test::effect_thread pipeline;
    auto model = make_model();
    pipeline.route(*model);
    signal_log log(*model);
    emit manager_->capture_format_changed(c.size, c.fps);
    EXPECT_EQ(log.take(), c.signals_emitted);
    EXPECT_EQ(!pipeline.drain().isEmpty(), c.posts_effects);
    // A key that was never written reads as an empty text, so an empty saved_resolution asserts
    // that nothing was saved. The rate is compared only after a save, because a missing key would
    // read as 0.
    EXPECT_EQ(stored("video/defaultResolution").toString(), c.saved_resolution);
    if (!c.saved_resolution.isEmpty()) {
      EXPECT_EQ(stored("video/defaultFrameRate").toInt(), c.fps);
    }
  }
}

// The model starts without a device, so the first, empty list brings no presence signal. Presence
// is announced on the change from none to one and back, before camera_list_changed, so that
// listeners to the list already find it up to date. The repeated list with the same camera tells
// of the list alone.
TEST_F(view_model_test, the_camera_list_tells_the_windows_of_a_device_only_when_presence_changes) {
  auto model = make_model();
  signal_log log(*model);
  emit manager_->camera_list_changed();
  manager_->camera_list = {platform::camera_device_info_s{"cam", "path", "SN1", 0, {}}};
  emit manager_->camera_list_changed();
  emit manager_->camera_list_changed();
  manager_->camera_list.clear();
  emit manager_->camera_list_changed();
  EXPECT_EQ(log.take(),
            (QStringList{"camera_list_changed()", "has_device_display_changed(true)", "camera_list_changed()",
                         "camera_list_changed()", "has_device_display_changed(false)", "camera_list_changed()"}));
}

TEST_F(view_model_test, the_current_camera_is_read_from_the_manager) {
  auto model = make_model();
  manager_->current = {"VelkCam C614", "path-1", "SN-42", 2, {}};
  EXPECT_EQ(model->current_camera_name(), "VelkCam C614");
  EXPECT_EQ(model->current_camera_path(), "path-1");
  EXPECT_EQ(model->current_camera_instance_id(), "SN-42");
  // Of the two states tried, 1 counts as connected and 2 does not. The state is asked from the
  // manager on each call, not remembered by the model.
  manager_->state = 2;
  EXPECT_FALSE(model->is_camera_connected());
  manager_->state = 1;
  EXPECT_TRUE(model->is_camera_connected());
  // The state is still 1 here, so the empty path alone makes the answer false. The manager is not
  // even asked: the expected calls hold two device_state entries for three questions.
  manager_->current.device_path.clear();
  EXPECT_FALSE(model->is_camera_connected());
  // These pass straight to the manager in call order. Two change name on the way: connect_camera
  // arrives as switch_camera, and refresh_cameras as refresh_cameras_async.
  model->connect_camera("p2");
  model->set_current_camera("p3");
  model->release_camera();
  model->refresh_cameras();
  model->stop_hotplug_monitor();
  model->start_hotplug_monitor();
  model->stop_preview();
  EXPECT_EQ(manager_->calls, (QStringList{"device_state(path-1)", "device_state(path-1)", "switch_camera(p2)",
                                          "set_current_camera(p3)", "release_camera()", "refresh_cameras_async()",
                                          "stop_hotplug_monitor()", "start_hotplug_monitor()", "stop_preview()"}));
}

platform::audio_device_info_s mic(const char *name) { return {name, name, 0, false}; }

TEST_F(view_model_test, a_new_microphone_list_keeps_a_valid_index_in_step_with_the_manager) {
  struct case_s {
    const char *name;
    int old_index;
    QList<platform::audio_device_info_s> list;
    int manager_index;
    int expected_index;
    QStringList signals_emitted;
    QStringList manager_calls;
  };
  // A valid manager index wins and is confirmed with select_microphone, as when 1 moves to 2 in a
  // list of three. If the manager's index is out of range, such as 5 in a list of two, the model
  // keeps its own valid 1 silently. An empty list resets the index to 0, not -1, and selects
  // nothing as there is no microphone to select.
  const case_s cases[] = {
      {"shrinks_to_one", 2, {mic("a")}, 0, 0, {"mic_index_changed(0)"}, {"select_microphone(0)"}},
      {"becomes_empty", 1, {}, -1, 0, {"mic_index_changed(0)"}, {}},
      {"manager_index_is_ours", 1, {mic("a"), mic("b")}, 1, 1, {}, {}},
      {"manager_index_moves",
       1,
       {mic("a"), mic("b"), mic("c")},
       2,
       2,
       {"mic_index_changed(2)"},
       {"select_microphone(2)"}},
      {"manager_index_invalid_ours_valid", 1, {mic("a"), mic("b")}, 5, 1, {}, {}},
      {"manager_index_invalid_ours_zero", 0, {}, -1, 0, {}, {}},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    auto model = make_model();
    // The model has no direct setup for its index, so a first list of three brings it to old_index
    // through the manager's index. The calls this causes are cleared before the list under test
    // arrives.
    manager_->microphone_list = {mic("a"), mic("b"), mic("c")};
    manager_->microphone_index = c.old_index;
    emit manager_->microphone_list_changed();
    ASSERT_EQ(model->current_mic_index(), c.old_index);
    manager_->calls.clear();
    manager_->microphone_list = c.list;
    manager_->microphone_index = c.manager_index;
    signal_log log(*model);
    emit manager_->microphone_list_changed();
    EXPECT_EQ(model->current_mic_index(), c.expected_index);
    EXPECT_EQ(log.take(), c.signals_emitted);
    EXPECT_EQ(manager_->calls, c.manager_calls);
    EXPECT_EQ(model->microphone_names().size(), c.list.size());
  }
}

// Picking a microphone while the sound is off counts as wanting sound, even if the index stays the
// same.
TEST_F(view_model_test, choosing_a_microphone_turns_the_sound_on) {
  auto model = make_model();
  manager_->microphone_list = {mic("a"), mic("b")};
  emit manager_->microphone_list_changed();
  EXPECT_EQ(model->current_microphone_name(), "a");
  signal_log log(*model);
  model->toggle_mic();
  // Index 0 is already current, so no mic_index_changed follows, but the sound comes back on and
  // the microphone is selected again. With two microphones, 2 and -1 are out of range and ignored.
  // Index 1 then changes the index with the sound already on, so mic_enabled_changed is not
  // repeated.
  model->set_mic_index(0);
  model->set_mic_index(2);
  model->set_mic_index(-1);
  model->set_mic_index(1);
  EXPECT_EQ(log.take(),
            (QStringList{"mic_enabled_changed(false)", "mic_enabled_changed(true)", "mic_index_changed(1)"}));
  EXPECT_EQ(manager_->calls, (QStringList{"select_microphone(0)", "select_microphone(1)"}));
  EXPECT_EQ(model->current_microphone_name(), "b");
  EXPECT_TRUE(model->is_mic_enabled());
}

TEST_F(view_model_test, the_three_switches_are_saved_and_passed_on_only_when_they_change) {
  struct case_s {
    const char *key;
    std::function<void(camera_view_model &, bool)> set;
    bool initial;
    const char *call;
  };
  const case_s cases[] = {
      {"video/hardwareAcceleration", &camera_view_model::set_hardware_acceleration, true, "set_hardware_acceleration"},
      {"video/osdTimeEnabled", &camera_view_model::set_osd_time_enabled, false, "set_osd_time_enabled"},
      {"video/osdInfoEnabled", &camera_view_model::set_osd_info_enabled, false, "set_osd_info_enabled"},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.key);
    auto model = make_model();
    // Setting the value a switch already has must not even write the key, so the setting stays
    // absent until the first real change.
    c.set(*model, c.initial);
    EXPECT_FALSE(stored(c.key).isValid());
    c.set(*model, !c.initial);
    EXPECT_EQ(stored(c.key).toBool(), !c.initial);
    EXPECT_EQ(manager_->calls, QStringList{QStringLiteral("%1(%2)").arg(c.call, !c.initial ? "true" : "false")});
    manager_->calls.clear();
  }
  // A model without a manager still saves its switches. The loop left osdInfoEnabled stored as
  // true, so this model has to load that value first; if it assumed the default false, the call
  // would count as no change and true would remain.
  camera_view_model standalone;
  standalone.set_osd_info_enabled(false);
  EXPECT_FALSE(stored("video/osdInfoEnabled").toBool());
}

TEST_F(view_model_test, full_screen_flips_and_tells) {
  auto model = make_model();
  signal_log log(*model);
  model->toggle_fullscreen();
  model->toggle_fullscreen();
  EXPECT_EQ(log.take(), (QStringList{"fullscreen_changed(true)", "fullscreen_changed(false)"}));
  EXPECT_FALSE(model->is_fullscreen());
}

TEST_F(view_model_test, stopping_everything_ends_recording_and_virtual_camera_in_the_view_model) {
  manager_->previewing = true;
  auto model = make_model();
  ASSERT_EQ(manager_->start_recording_result, 0);
  // The virtual camera is made active by the manager's signal alone, before the log is attached,
  // so that the stop has both a recording and a virtual camera to end.
  emit manager_->virtual_camera_started(true, "");
  signal_log log(*model);
  model->toggle_recording();
  ASSERT_TRUE(model->is_recording());
  log.take();
  manager_->calls.clear();

  // The view model's own stop drops the file name: the manager finishes the file.
  model->stop_all_activities();
  EXPECT_EQ(log.take(), (QStringList{"recording_changed(false)", "vcam_changed(false)", "all_activities_stopped()"}));
  // The fake is not the manager implementation, so the virtual camera is stopped only by the manager's stop.
  EXPECT_EQ(manager_->calls, QStringList{"stop_all_activities()"});
  EXPECT_FALSE(model->is_vcam_active());

  // A stop that comes from the manager alone reports the file.
  model->toggle_recording();
  log.take();
  // The virtual camera is already off from the first stop, so no vcam_changed is expected and
  // three entries remain. The file is reported after recording_changed(false) and before
  // all_activities_stopped, so listeners to the last signal already know of it.
  emit manager_->all_activities_stopped();
  const QStringList after = log.take();
  ASSERT_EQ(after.size(), 3);
  EXPECT_EQ(after[0], "recording_changed(false)");
  EXPECT_TRUE(after[1].startsWith("record_saved(")) << after[1].toStdString();
  EXPECT_EQ(after[2], "all_activities_stopped()");
}

// The second disconnect finds no formats left to clear, so device_resolutions_changed is not
// repeated, while the stop and the disconnect report are. The format stays at the negotiated 1280
// x 720 instead of returning to the default 1920 x 1080.
TEST_F(view_model_test, a_disconnect_clears_the_formats_stops_everything_and_keeps_the_chosen_format) {
  auto model = make_model();
  manager_->resolutions = {offered(1280, 720, {30})};
  emit manager_->camera_connected("path", true, "");
  manager_->calls.clear();
  signal_log log(*model);
  emit manager_->camera_disconnected("path");
  emit manager_->camera_disconnected("path");
  EXPECT_EQ(log.take(), (QStringList{"device_resolutions_changed()", "all_activities_stopped()",
                                     "camera_disconnected()", "all_activities_stopped()", "camera_disconnected()"}));
  EXPECT_EQ(manager_->calls, (QStringList{"stop_all_activities()", "stop_all_activities()"}));
  EXPECT_TRUE(model->resolutions().isEmpty());
  EXPECT_EQ(model->current_resolution(), "1280 x 720");
}

}  // namespace
