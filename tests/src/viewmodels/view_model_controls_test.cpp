// Camera controls and features forwarded to the manager, the virtual camera toggle, and the
// effect tasks the panels' changes post to the running pipeline.
#include "fake_panels.h"
#include "hal/device_profile.h"
#include "recording_effect_target.h"
#include "view_model_fixture.h"

namespace {

using vm_test::signal_log;
using vm_test::view_model_test;

// Comparing the whole list shows that each command made exactly one manager call, in the same
// order and with its arguments intact. Enums appear by value: brightness is 2 and pan is 4108.
TEST_F(view_model_test, camera_commands_go_to_the_manager_unchanged) {
  using hal::uvc_control_code_e;
  auto model = make_model();
  model->set_uvc_control(uvc_control_code_e::brightness, -5, true);
  model->query_uvc_control(uvc_control_code_e::pan);
  model->set_xu_toggle(hal::xu_feature_id_e::auto_framing, true);
  model->query_xu_toggle(hal::xu_feature_id_e::face_ae);
  model->set_xu_client_settings(hal::client_settings_mode_e::left_start, 500);
  model->query_xu_client_settings();
  model->set_follow_mode(hal::follow_mode_e::multi_person);
  model->query_follow_mode();
  model->set_portrait_screen(hal::portrait_screen_mode_e::portrait_1);
  model->query_portrait_screen();
  model->install_virtual_camera();
  model->uninstall_virtual_camera();
  EXPECT_EQ(manager_->calls, (QStringList{"set_uvc_control_async(2,-5,true)", "query_uvc_control_async(4108)",
                                          "set_xu_toggle_async(1,true)", "query_xu_toggle_async(4)",
                                          "set_xu_client_settings_async(7,500)", "query_xu_client_settings_async()",
                                          "set_follow_mode_async(16)", "query_follow_mode_async()",
                                          "set_portrait_screen_async(1)", "query_portrait_screen_async()",
                                          "install_virtual_camera_async()", "uninstall_virtual_camera_async()"}));
  // Created only now, so the log holds nothing but the signal emitted on the next line.
  signal_log log(*model);
  model->emit_xu_toggle_state_changed(hal::xu_feature_id_e::white_board, false);
  EXPECT_EQ(log.take(), QStringList{"xu_toggle_state_changed(3,false)"});
}

// The list is the caller's own: a refresh updates it in place, 10 to 11, and the boolean tells
// whether the values are fresh.
TEST_F(view_model_test, the_panels_get_copies_of_the_control_records_never_the_control_objects) {
  auto model = make_model();
  hal::uvc_control_info_s zoom;
  zoom.code = hal::uvc_control_code_e::zoom;
  zoom.supported = true;
  zoom.current = 10;
  manager_->controls = {zoom};
  QList<hal::uvc_control_info_s> controls = model->uvc_controls();
  ASSERT_EQ(controls.size(), 1);
  EXPECT_EQ(controls[0].current, 10);
  manager_->refresh_result = true;
  EXPECT_TRUE(model->refresh_uvc_controls(controls));
  EXPECT_EQ(controls[0].current, 11);
  manager_->refresh_result = false;
  EXPECT_FALSE(model->refresh_uvc_controls(controls));
  // The fake records requests for the control object even though it returns null, so an empty list
  // proves the view model never asked for it.
  EXPECT_EQ(manager_->calls_of("uvc_control()"), QStringList{});
}

// Expected values are read from the profile table rather than written out, so a changed profile
// needs no change here. A model without a profile must give 0 for both.
TEST_F(view_model_test, the_model_profile_gives_the_ptz_mode_and_the_feature_flags) {
  auto model = make_model();
  for (const hal::device_model_e m : {hal::device_model_e::C614, hal::device_model_e::B717, hal::device_model_e::D473,
                                      hal::device_model_e::UNKNOWN}) {
    SCOPED_TRACE(static_cast<int>(m));
    manager_->model = m;
    const hal::device_profile_s *profile = hal::device_profile_for_model(m);
    EXPECT_EQ(model->current_device_model(), m);
    EXPECT_EQ(model->ptz_mode(), profile ? profile->ptz_mode : 0);
    EXPECT_EQ(model->model_feature_flags(), profile ? profile->desktop_top_view : 0);
  }
  manager_->pan = true;
  // Bit 0 of the first byte is what makes can_read(1) true.
  manager_->capabilities.bytes[0] = 1;
  EXPECT_TRUE(model->is_pan_supported());
  EXPECT_FALSE(model->is_tilt_supported());
  EXPECT_TRUE(model->xu_capabilities().can_read(1));
}

// The preview is checked as well as the installation, and each refusal is reported by a signal
// with its reason while the manager gets no call. When both conditions hold, the manager is asked
// to start and no signal is emitted yet.
TEST_F(view_model_test, the_virtual_camera_toggle_needs_a_preview_and_an_installed_camera) {
  struct case_s {
    const char *name;
    bool previewing;
    bool installed;
    QStringList signals_emitted;
    QStringList manager_calls;
  };
  const case_s cases[] = {
      {"no_preview", false, true, {QString::fromUtf8("vcam_started(false,请先启动预览后再开启虚拟摄像头)")}, {}},
      {"not_installed",
       true,
       false,
       {QString::fromUtf8("vcam_started(false,虚拟摄像头未安装，请先以管理员权限运行注册脚本)")},
       {}},
      {"starts_at_the_frame_size", true, true, {}, {"start_virtual_camera(0,0,30)"}},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    auto model = make_model();
    signal_log log(*model);
    manager_->previewing = c.previewing;
    manager_->vcam_installed = c.installed;
    model->toggle_vcam();
    EXPECT_EQ(log.take(), c.signals_emitted);
    EXPECT_EQ(manager_->calls, c.manager_calls);
    // Asking for a start does not count as active, not even in the last case; that waits for the
    // manager's own signal.
    EXPECT_FALSE(model->is_vcam_active());
  }
  auto model = make_model();
  // The manager's report is what makes the camera active, and the next toggle therefore means stop
  // instead of start.
  emit manager_->virtual_camera_started(true, "");
  EXPECT_TRUE(model->is_vcam_active());
  manager_->calls.clear();
  model->toggle_vcam();
  EXPECT_EQ(manager_->calls, QStringList{"stop_virtual_camera()"});
}

// ---- effects ----

class effects : public view_model_test {
 protected:
  // The route is set before the panels are bound, so tasks posted by the binding already have
  // somewhere to go. The final drain waits for them and throws them away, leaving each test an
  // empty record.
  void SetUp() override {
    view_model_test::SetUp();
    model_ = make_model();
    pipeline_.route(*model_);
    model_->bind_beauty_panel(&beauty_);
    model_->bind_background_panel(&background_);
    pipeline_.drain();
  }

  // The field is written before the signal so that the panel's getters agree with the signal's
  // argument if the view model reads the panel back. set_values keeps to the same order.
  void set_beauty(bool on) {
    beauty_.enabled = on;
    emit beauty_.beauty_enabled_changed(on);
  }
  void set_values(const beauty_params_s &values) {
    beauty_.values = values;
    emit beauty_.beauty_params_changed(values);
  }
  // Every other member of the status keeps its default, so sleep is the only thing that varies
  // between two calls.
  void set_sleeping(bool sleeping) {
    hal::client_settings_status_s status;
    status.sleep = sleeping;
    emit manager_->xu_client_settings_updated(status);
  }

  // Members are destroyed in reverse order: the panels first, then the pipeline with its thread
  // joined, and the model last.
  std::unique_ptr<camera_view_model> model_;
  vm_test::effect_thread pipeline_;
  fake_beauty_panel beauty_;
  fake_background_panel background_;
};

// The floor for the eyes is 0.3. With beauty on and the slider at 20, eye contact raises 0.2 to
// 0.3 and switching it off brings 0.2 back; at 50 the slider's 0.5 is already above the floor and
// stays. With beauty off the slider's 80 is ignored, thin_face is 0 and the eyes get exactly 0.3.
TEST_F(effects, eye_contact_is_face_shape_with_the_eyes_enlarged_by_at_least_a_third) {
  struct case_s {
    const char *name;
    bool beauty;
    int big_eye_slider;
    QStringList on_calls;
    QStringList off_calls;
  };
  // Switching eye contact off with beauty off only needs BodyShape=off. With beauty on, the
  // sliders still call for face shape, so their values are sent again, and "ensure" is not
  // expected because nothing is being turned on.
  const case_s cases[] = {
      {"beauty_off_ignores_the_slider",
       false,
       80,
       {"ensure", "thin_face(0)", "big_eye(0.3)", "BodyShape=on"},
       {"BodyShape=off"}},
      {"beauty_on_raises_a_small_value",
       true,
       20,
       {"ensure", "thin_face(0.1)", "big_eye(0.3)", "BodyShape=on"},
       {"thin_face(0.1)", "big_eye(0.2)", "BodyShape=on"}},
      {"beauty_on_keeps_a_larger_value",
       true,
       50,
       {"ensure", "thin_face(0.1)", "big_eye(0.5)", "BodyShape=on"},
       {"thin_face(0.1)", "big_eye(0.5)", "BodyShape=on"}},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    beauty_params_s values;
    values.thin_face = 10;
    values.big_eye = c.big_eye_slider;
    set_values(values);
    set_beauty(c.beauty);
    // Drops the tasks that setting the sliders and the switch posted, so the next drain shows eye
    // contact alone.
    pipeline_.drain();
    model_->set_eye_contact_enabled(true);
    EXPECT_EQ(pipeline_.drain(), c.on_calls);
    EXPECT_FLOAT_EQ(model_->effective_big_eye(), c.beauty ? std::max(0.3f, c.big_eye_slider / 100.f) : 0.3f);
    model_->set_eye_contact_enabled(false);
    EXPECT_EQ(pipeline_.drain(), c.off_calls);
  }
  // The flag starts true and one call from the application's thread clears it for good, so this
  // covers all the calls made above.
  EXPECT_TRUE(pipeline_.ran_on_its_thread());
}

// Walks the reasons for face shape to stay on or go off when beauty is switched off. Awake with
// eye contact on it stays; asleep, or with eye contact off, it goes off with the rest.
TEST_F(effects, the_beauty_switch_turns_face_effects_on_or_leaves_eye_contact_behind) {
  beauty_.limit = 2;
  // In slider order these are smooth, sharpen, whiten, thin_face, big_eye, lipstick and blusher,
  // each divided by 100. The 10 for big_eye is what turns BodyShape on, and the 5 for blusher
  // turns Makeup on.
  beauty_.values = {40, 30, 20, 0, 10, 0, 5};
  set_beauty(true);
  EXPECT_EQ(pipeline_.drain(),
            (QStringList{"max_faces(2)", "ensure", "Beauty=on", "smooth(0.4)", "sharpen(0.3)", "whiten(0.2)",
                         "thin_face(0)", "big_eye(0.1)", "lipstick(0)", "blusher(0.05)", "BodyShape=on", "Makeup=on"}));
  EXPECT_TRUE(model_->is_beauty_enabled());

  model_->set_eye_contact_enabled(true);
  pipeline_.drain();
  // With beauty gone, the eyes go from the slider's value to eye contact's 0.3 and BodyShape is
  // kept on for them.
  set_beauty(false);
  EXPECT_EQ(pipeline_.drain(),
            (QStringList{"ensure", "Beauty=off", "Makeup=off", "thin_face(0)", "big_eye(0.3)", "BodyShape=on"}));
  // Eye contact is still switched on here, so the result below shows that sleep overrides it.
  set_sleeping(true);
  pipeline_.drain();
  set_beauty(true);
  pipeline_.drain();
  set_beauty(false);
  EXPECT_EQ(pipeline_.drain(), (QStringList{"Beauty=off", "BodyShape=off", "Makeup=off"}));
  model_->set_eye_contact_enabled(false);
  set_sleeping(false);
  pipeline_.drain();
  // Beauty is already off at this point; the signal is acted on again all the same, and without
  // eye contact the list matches the one for sleep.
  set_beauty(false);
  EXPECT_EQ(pipeline_.drain(), (QStringList{"Beauty=off", "BodyShape=off", "Makeup=off"}));
}

// Lipstick or blusher above zero turns Makeup on, and a thin_face above zero turns BodyShape on. A
// slider at 1 is enough, while smooth at 50 affects neither.
TEST_F(effects, beauty_values_switch_makeup_and_face_shape_by_what_is_above_zero) {
  struct case_s {
    const char *name;
    beauty_params_s values;
    const char *body_shape;
    const char *makeup;
  };
  const case_s cases[] = {
      {"nothing_shaped_or_made_up", {50, 0, 0, 0, 0, 0, 0}, "BodyShape=off", "Makeup=off"},
      {"lipstick_alone", {0, 0, 0, 0, 0, 1, 0}, "BodyShape=off", "Makeup=on"},
      {"blusher_alone", {0, 0, 0, 0, 0, 0, 1}, "BodyShape=off", "Makeup=on"},
      {"thin_face_alone", {0, 0, 0, 1, 0, 0, 0}, "BodyShape=on", "Makeup=off"},
  };
  set_beauty(true);
  pipeline_.drain();
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    set_values(c.values);
    const QStringList calls = pipeline_.drain();
    // Guards the fixed positions used below: Beauty at 0, the seven values at 1 to 7, BodyShape at
    // 8 and Makeup at 9. It has to be an ASSERT, as a shorter list would make those accesses
    // invalid.
    ASSERT_EQ(calls.size(), 10);
    EXPECT_EQ(calls.first(), "Beauty=on");
    EXPECT_EQ(calls[8], c.body_shape);
    EXPECT_EQ(calls[9], c.makeup);
  }
  // With beauty off the values are kept but every face effect stays off.
  set_beauty(false);
  pipeline_.drain();
  // Only the two face shape values are forced to 0, from 40 and 50. Lipstick and blusher still go
  // out as 0.6 and 0.7, held back by Makeup=off alone.
  set_values({10, 20, 30, 40, 50, 60, 70});
  EXPECT_EQ(pipeline_.drain(),
            (QStringList{"Beauty=off", "smooth(0.1)", "sharpen(0.2)", "whiten(0.3)", "thin_face(0)", "big_eye(0)",
                         "lipstick(0.6)", "blusher(0.7)", "BodyShape=off", "Makeup=off"}));
}

// Binding a panel sends its limit at once, without waiting for a change, and later changes follow
// by signal.
TEST_F(effects, the_people_limit_goes_to_the_pipeline_when_bound_and_when_changed) {
  fake_beauty_panel popup;
  popup.limit = 3;
  model_->bind_beauty_panel(&popup);
  EXPECT_EQ(pipeline_.drain(), QStringList{"max_faces(3)"});
  emit popup.people_limit_changed(2);
  EXPECT_EQ(pipeline_.drain(), QStringList{"max_faces(2)"});
  // nullptr carries no panel type to deduce, so the template argument is spelled out. Unbinding
  // posts nothing.
  model_->bind_beauty_panel<fake_beauty_panel>(nullptr);
  EXPECT_TRUE(pipeline_.drain().isEmpty());
}

// Any change to the background panel sends the whole background state again: strength, image, both
// switches and a closing sync. That is why each case expects five calls even though it changes one
// thing.
TEST_F(effects, background_switches_let_replacement_win_over_blur) {
  const QString office = "background(:/resources/background/office.jpg)";
  struct case_s {
    const char *name;
    std::function<void(fake_background_panel &)> change;
    QStringList calls;
  };
  // The cases build on each other, since all of them change the same panel, so their order
  // matters. Blur is switched on in the first and never off, which is why it returns once
  // replacement ends. The image and strength cases emit a signal without touching the panel's
  // fields, so the value from the signal is used for that one change and the next case shows
  // office.jpg and 8 again.
  const case_s cases[] = {
      {"blur_on",
       [](fake_background_panel &p) {
         p.blur = true;
         emit p.bokeh_enabled_changed(true);
       },
       {"blur_strength(8)", office, "BackgroundBlur=on", "BackgroundReplace=off", "sync(0,0,0,1,0)"}},
      {"replace_on",
       [](fake_background_panel &p) {
         p.replace = true;
         emit p.background_replace_enabled_changed(true);
       },
       {"blur_strength(8)", office, "BackgroundBlur=off", "BackgroundReplace=on", "sync(0,0,0,0,1)"}},
      {"image_chosen",
       [](fake_background_panel &p) { emit p.background_path_changed("/pictures/beach.png"); },
       {"blur_strength(8)", "background(/pictures/beach.png)", "BackgroundBlur=off", "BackgroundReplace=on",
        "sync(0,0,0,0,1)"}},
      {"strength_from_the_signal",
       [](fake_background_panel &p) { emit p.bokeh_value_changed(20); },
       {"blur_strength(20)", office, "BackgroundBlur=off", "BackgroundReplace=on", "sync(0,0,0,0,1)"}},
      {"replace_off",
       [](fake_background_panel &p) {
         p.replace = false;
         emit p.background_replace_enabled_changed(false);
       },
       {"blur_strength(8)", office, "BackgroundBlur=on", "BackgroundReplace=off", "sync(0,0,0,1,0)"}},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    c.change(background_);
    EXPECT_EQ(pipeline_.drain(), c.calls);
  }
  // Binding a second panel applies its state straight away, here blur with strength 12 and the
  // default picture.
  fake_background_panel other;
  other.blur = true;
  other.value = 12;
  model_->bind_background_panel(&other);
  EXPECT_EQ(pipeline_.drain(), (QStringList{"blur_strength(12)", office, "BackgroundBlur=on", "BackgroundReplace=off",
                                            "sync(0,0,0,1,0)"}));
}

// Checks the decision alone, as a plain function from state to switches, with no thread or panel
// involved.
TEST(effect_switches, are_all_off_asleep_and_let_replacement_win_only_with_an_image) {
  struct case_s {
    const char *name;
    viewmodels::effect_state_s state;
    viewmodels::effect_switches_s expected;
  };
  viewmodels::effect_state_s asleep;
  // Several effects are asked for at once, so the all-false expectation can only be met if sleep
  // overrides them.
  asleep.sleeping = asleep.beauty = asleep.eye_contact = asleep.bokeh = true;
  // The replacement member is the switch and a chosen image together.
  viewmodels::effect_state_s no_image;
  no_image.bokeh = true;
  viewmodels::effect_state_s image = no_image;
  image.background_replace = image.has_background_path = true;
  viewmodels::effect_state_s eye_only;
  // Lipstick is set but beauty is off, so Makeup has to stay off; eye contact brings face shape
  // and nothing else.
  eye_only.eye_contact = true;
  eye_only.big_eye = 0.5f;
  eye_only.lipstick = 0.5f;
  viewmodels::effect_state_s made_up;
  made_up.beauty = true;
  made_up.blusher = 0.01f;
  // The expected members run in the order beauty, body shape, makeup, blur, replace, the same as
  // in sync_effects.
  const case_s cases[] = {
      {"asleep", asleep, {}},
      {"replace_switch_without_an_image_leaves_blur_as_its_switch_says", no_image, {false, false, false, true, false}},
      {"replace_with_an_image", image, {false, false, false, false, true}},
      {"eye_contact_without_beauty", eye_only, {false, true, false, false, false}},
      {"blusher_with_beauty", made_up, {true, false, true, false, false}},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(viewmodels::effect_switches(c.state), c.expected);
  }
}

TEST_F(effects, a_sleeping_camera_has_every_effect_off_until_it_wakes) {
  beauty_.values = {40, 0, 0, 0, 0, 0, 0};
  set_beauty(true);
  background_.blur = true;
  emit background_.bokeh_enabled_changed(true);
  pipeline_.drain();
  signal_log log(*model_);

  // The sleep change is announced before the settings themselves are passed on. The face effects
  // get no calls of their own here; the closing sync with five zeros turns them off.
  set_sleeping(true);
  EXPECT_EQ(log.take(),
            (QStringList{"camera_sleep_changed(true)", "xu_client_settings_updated(hal::client_settings_status_s)"}));
  EXPECT_EQ(pipeline_.drain(),
            (QStringList{"max_faces(1)", "blur_strength(8)", "background(:/resources/background/office.jpg)",
                         "BackgroundBlur=off", "BackgroundReplace=off", "sync(0,0,0,0,0)"}));
  // A status that repeats the known sleep state is still passed on, but it announces no change and
  // posts no tasks, so frequent status updates do not disturb the pipeline.
  set_sleeping(true);
  EXPECT_EQ(log.take(), QStringList{"xu_client_settings_updated(hal::client_settings_status_s)"});
  EXPECT_TRUE(pipeline_.drain().isEmpty());
  EXPECT_TRUE(model_->is_camera_sleeping());

  // Waking sends the complete stored state again, from the face limit to the closing sync. With
  // blur and beauty both on, "ensure" is expected twice; the first-frame test below, with no
  // background effect, expects it once.
  set_sleeping(false);
  EXPECT_EQ(pipeline_.drain(),
            (QStringList{"max_faces(1)", "blur_strength(8)", "background(:/resources/background/office.jpg)",
                         "BackgroundBlur=on", "BackgroundReplace=off", "ensure", "ensure", "Beauty=on", "BodyShape=off",
                         "Makeup=off", "smooth(0.4)", "sharpen(0)", "whiten(0)", "thin_face(0)", "big_eye(0)",
                         "lipstick(0)", "blusher(0)", "sync(1,0,0,1,0)"}));
}

TEST_F(effects, without_a_preview_changes_wait_for_the_first_frame) {
  // The route finder now gives an empty route, so the changes below reach no target. drain() still
  // works, as it posts to the thread directly.
  pipeline_.running = false;
  beauty_.values = {30, 0, 0, 0, 0, 0, 0};
  set_beauty(true);
  model_->set_eye_contact_enabled(true);
  set_values({30, 0, 0, 0, 10, 0, 0});
  EXPECT_TRUE(pipeline_.drain().isEmpty());

  pipeline_.running = true;
  signal_log log(*model_);
  // The first frame applies what was stored in the meantime: smooth is 0.3 from the slider's 30,
  // and the eyes are 0.3 because eye contact raises the slider's 0.1.
  emit manager_->preview_first_frame_ready();
  EXPECT_EQ(log.take(), QStringList{"preview_first_frame_ready()"});
  EXPECT_EQ(pipeline_.drain(),
            (QStringList{"max_faces(1)", "blur_strength(8)", "background(:/resources/background/office.jpg)",
                         "BackgroundBlur=off", "BackgroundReplace=off", "ensure", "Beauty=on", "BodyShape=on",
                         "Makeup=off", "smooth(0.3)", "sharpen(0)", "whiten(0)", "thin_face(0)", "big_eye(0.3)",
                         "lipstick(0)", "blusher(0)", "sync(1,1,0,0,0)"}));
}

// Eye contact is restored even though beauty is off, and then only the two face shape values are
// sent, with no Beauty or Makeup calls.
TEST_F(effects, eye_contact_alone_is_restored_with_the_stored_state_and_a_reset_turns_all_off) {
  model_->set_eye_contact_enabled(true);
  pipeline_.drain();
  model_->apply_effect_settings();
  EXPECT_EQ(pipeline_.drain(),
            (QStringList{"max_faces(1)", "blur_strength(8)", "background(:/resources/background/office.jpg)",
                         "BackgroundBlur=off", "BackgroundReplace=off", "ensure", "thin_face(0)", "big_eye(0.3)",
                         "BodyShape=on", "sync(0,1,0,0,0)"}));
  model_->reset_effects();
  EXPECT_EQ(pipeline_.drain(), QStringList{"sync(0,0,0,0,0)"});
  // Applying the settings after the reset shows that the reset cleared the stored eye contact too,
  // and not just the pipeline: the closing sync would otherwise be sync(0,1,0,0,0) again.
  model_->apply_effect_settings();
  EXPECT_EQ(pipeline_.drain().last(), "sync(0,0,0,0,0)");
}

}  // namespace
