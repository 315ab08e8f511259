// The PTZ section moving the camera: pad clicks and long presses on the UVC and extension-unit
// routes, the mirror, speeds, the read-back after a release, the zoom row, map drags, the
// camera's answers, what each mode shows, and the controls read only through the view model.
#include <QSignalSpy>
#include <QTemporaryDir>

#include "input_events.h"
#include "ptz_rig.h"
#include "qtest_main.h"
#include "visible_text_check.h"

using namespace ptz_test;

// Each test builds its own rig, so no camera or panel state passes from one to the next. The log
// folder is shared by all of them, which is why the log checks search for a complete message
// instead of comparing the whole log. A function ending in _data supplies the rows for the test of
// the same name.
class ptz_moves_test : public QObject {
  Q_OBJECT

  QTemporaryDir log_folder;

 private slots:
  void initTestCase() { QVERIFY(prepare_application(log_folder.path())); }
  // Qt Test calls init() before each test function and each data row. Removing the settings file
  // keeps stored values of one test from reaching the next, and lets a later test check that the
  // file is not created at all.
  void init() { QFile::remove(settings_path()); }

  void the_panel_declares_one_private_slot_and_no_signals() {
    const QMetaObject &meta = frm_main_ptz::staticMetaObject;
    // Counts just the methods this class declares, without the inherited ones. A further signal,
    // slot or invokable changes the number and fails the test.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 1);
    const QMetaMethod slot = meta.method(meta.methodOffset());
    // The signature is compared in the normalised form of the meta-object system, with the
    // namespace written out and no space after the comma.
    QCOMPARE(slot.methodSignature(), QByteArray("on_control_value_updated(hal::uvc_control_code_e,int)"));
    QCOMPARE(slot.access(), QMetaMethod::Private);
  }

  void the_form_has_its_names_sizes_and_texts() {
    // A bare panel without the rig: no view model, no controls and not shown, so the values below
    // are those the form and the constructor set.
    frm_main_ptz panel;
    QCOMPARE(panel.windowTitle(), QString("Form"));
    QCOMPARE(panel.size(), QSize(360, 704));
    const struct {
      const char *name;
      int height;
    } fixed[] = {
        {"btnPtz", 50}, {"wgtGaugeCloud", 160}, {"btnZoom", 36}, {"btnPtzSetting", 36}, {"btnPresetPoint", 36}};
    for (const auto &row : fixed) {
      auto *widget = panel.findChild<QWidget *>(row.name);
      QVERIFY2(widget, row.name);
      // Equal minimum and maximum heights pin the row, so the layout can neither stretch nor
      // squeeze it.
      QCOMPARE(widget->minimumHeight(), row.height);
      QCOMPARE(widget->maximumHeight(), row.height);
    }
    const struct {
      const char *name;
      const char *text;
    } texts[] = {{"lblSpeed", "云台速度"},
                 {"btnSpeedSlow", "慢"},
                 {"btnSpeedMedium", "中"},
                 {"btnSpeedFast", "快"},
                 {"lblInvertedMount", "设备倒装安装"},
                 {"lblMirror", "云台反转"}};
    for (const auto &row : texts) {
      auto *widget = panel.findChild<QWidget *>(row.name);
      QVERIFY2(widget, row.name);
      // The table mixes labels and buttons, so the text is read through a helper that takes a
      // plain widget. fromUtf8() is needed because the Chinese texts are kept as char pointers.
      QCOMPARE(panel_test::visible_text_of(widget), QString::fromUtf8(row.text));
    }
    for (const char *name : {"btnSpeedSlow", "btnSpeedMedium", "btnSpeedFast"}) {
      auto *button = panel.findChild<QPushButton *>(name);
      QVERIFY(button->isCheckable());
      QCOMPARE(button->minimumSize(), QSize(60, 28));
      QCOMPARE(button->maximumHeight(), 28);
    }
    for (const char *name : {"btnPtz", "btnZoom", "btnPtzSetting", "btnPresetPoint", "chkInvertedMount", "chkMirror"})
      QVERIFY(panel.findChild<QAbstractButton *>(name)->text().isEmpty());
    for (const char *name : {"wgtMenu", "wgtPtz", "hlayZoom", "wgtPtzSetting", "wgtSpeed", "hlayInvertedMount",
                             "hlayMirror", "wgtPresetPoint"})
      QVERIFY2(panel.findChild<QWidget *>(name), name);
    // Looked up as a plain widget and then cast, so the check fails both when the name is missing
    // and when the widget has another class.
    QVERIFY(qobject_cast<GaugePtzMap *>(panel.findChild<QWidget *>("wgtPtzMap")));
    // The form's own text has no percent sign; the sign appears once a zoom control is set, as the
    // zoom tests with a connected camera show.
    QCOMPARE(panel.findChild<QLabel *>("lblZoomValue")->text(), QString("50"));
    QVERIFY(panel.findChild<QPushButton *>("btnSpeedSlow")->isChecked());
    auto *pad = panel.findChild<GaugeCloud *>("wgtGaugeCloud");
    // A press has to last 500 ms before it counts as long. The interval of 150 ms is that of the
    // slow speed, which is the one checked at the start.
    QCOMPARE(pad->getAutoRepeatDelay(), 500);
    QCOMPARE(pad->getAutoRepeatInterval(), 150);
    QVERIFY(pad->getAutoRepeat());
  }

  void a_new_panel_shows_only_its_header_and_touches_no_settings() {
    // No camera is connected in this test, so the panel has no controls, PTZ mode or device model
    // yet.
    rig r;
    QVERIFY(r.child("btnPtz")->isVisible());
    for (const char *name :
         {"wgtPtz", "hlayZoom", "btnPtzSetting", "wgtPtzSetting", "btnPresetPoint", "wgtPresetPoint"})
      QVERIFY2(!r.child(name)->isVisible(), name);
    r.open("btnPtz");
    r.click("btnSpeedFast");
    // init() removed the file, so its absence shows that neither opening the section nor choosing
    // a speed without a camera writes anything.
    QVERIFY(!QFile::exists(settings_path()));
  }

  // What each PTZ mode shows once the section is open.
  void modes_show_the_map_or_the_pad_data() {
    // The column names must match the QFETCH names in the test below; Qt Test looks the values up
    // by name and checks the type at run time.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    // Without a PTZ mode the open section offers the zoom row and the settings header (whose
    // speed and mirror rows belong to the pad modes).
    QTest::newRow("0 none") << 0 << QStringList{"btnPtz", "hlayZoom", "btnPtzSetting"}
                            << QStringList{"wgtPtz", "btnPresetPoint"};
    QTest::newRow("1 map") << 1 << QStringList{"wgtPtz", "wgtPtzMap", "hlayZoom", "btnPresetPoint"}
                           << QStringList{"wgtGaugeCloud", "btnPtzSetting"};
    QTest::newRow("6 pad") << 6 << QStringList{"wgtPtz", "wgtGaugeCloud", "hlayZoom", "btnPtzSetting", "btnPresetPoint"}
                           << QStringList{"wgtPtzMap"};
  }
  void modes_show_the_map_or_the_pad() {
    QFETCH(int, mode);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    rig r;
    r.connect_camera(hal::device_model_e::B717, mode);
    r.open("btnPtz");
    // isVisible() is true only when the parents are visible too, so the section has to be opened
    // first or the rows expected as shown would all fail.
    for (const QString &name : shown) QVERIFY2(r.child(name.toLatin1())->isVisible(), qPrintable(name));
    for (const QString &name : hidden) QVERIFY2(!r.child(name.toLatin1())->isVisible(), qPrintable(name));
  }

  void pad_mode_settings_show_speed_and_mirror_and_the_mount_row_only_where_the_model_offers_it() {
    rig r;
    r.connect_camera(hal::device_model_e::B717, 6);
    r.open("btnPtz");
    r.open("btnPtzSetting");
    QVERIFY(r.child("wgtSpeed")->isVisible());
    QVERIFY(r.child("chkMirror")->isVisible());
    QVERIFY(!r.child("hlayInvertedMount")->isVisible());
    // The model changes while the settings section is open, so the mount row has to appear at
    // once, without closing and opening the section.
    r.panel->set_device_model(hal::device_model_e::D473);
    QVERIFY(r.child("hlayInvertedMount")->isVisible());
    QVERIFY(r.child("chkInvertedMount")->isVisible());
    // Closing the section closes its sub-sections too.
    r.open("btnPtz");
    // open() clicks the header, so of these two calls the first closes the section and the second
    // opens it again. The settings section must then still be closed, although it was open before.
    r.open("btnPtz");
    QVERIFY(!r.child("wgtPtzSetting")->isVisible());
  }

  void map_mode_closes_the_settings_section() {
    rig r;
    r.connect_camera(hal::device_model_e::B717, 6);
    r.open("btnPtz");
    r.open("btnPtzSetting");
    QVERIFY(r.child("wgtPtzSetting")->isVisible());
    // The switch from pad to map happens with the settings section open. Both its body and its
    // header have to go, since a body left behind would have no header to close it with.
    r.panel->set_ptz_mode(1);
    QVERIFY(!r.child("wgtPtzSetting")->isVisible());
    QVERIFY(!r.child("btnPtzSetting")->isVisible());
    QVERIFY(r.map()->isVisible());
  }

  void without_pan_and_tilt_the_section_hides() {
    rig r;
    r.connect_camera(hal::device_model_e::B717, 6);
    r.open("btnPtz");
    // With neither axis the header goes as well, and with it the zoom row, although the zoom
    // control itself is still there.
    r.panel->apply_ptz_capability(false, false);
    for (const char *name : {"btnPtz", "wgtPtz", "hlayZoom", "btnPtzSetting", "btnPresetPoint"})
      QVERIFY2(!r.child(name)->isVisible(), name);
    // One axis is enough to bring the section back: pan is supported here, tilt is not.
    r.panel->apply_ptz_capability(true, false);
    QVERIFY(r.child("btnPtz")->isVisible());
  }

  // The section stays closed throughout, which does not matter here: isEnabled() depends on the
  // widget and its parents being enabled, not on their being visible.
  void desktop_top_view_disables_the_pad_mode_but_not_the_map_mode() {
    rig r;
    r.connect_camera(hal::device_model_e::B717, 6);
    r.panel->set_desktop_top_view(true);
    for (const char *name : {"wgtGaugeCloud", "wgtPtzMap", "wgtSpeed", "chkMirror", "chkInvertedMount",
                             "btnPresetPoint", "wgtPresetPoint"})
      QVERIFY2(!r.child(name)->isEnabled(), name);
    // The view takes the movement and the presets away, while the zoom header stays usable.
    QVERIFY(r.child("btnZoom")->isEnabled());
    // A mode change re-applies the view: the map mode keeps everything usable.
    r.panel->set_ptz_mode(1);
    for (const char *name : {"wgtGaugeCloud", "wgtPtzMap", "wgtSpeed", "btnPresetPoint"})
      QVERIFY2(r.child(name)->isEnabled(), name);
  }

  // Pad clicks step pan or tilt by the speed's step on the UVC route; the mirror swaps left and
  // right; targets stay within the control's range (tilt 8 of -10..10 after the re-read).
  void pad_clicks_step_pan_and_tilt_data() {
    QTest::addColumn<QString>("speed");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("command");
    // Positions are 0 bottom, 1 left, 2 top, 3 right and 4 centre. Code 4108 is pan, which starts
    // at 0 here, so the targets show the pan steps directly: 2 slow, 3 medium and 4 fast, negative
    // to the left.
    QTest::newRow("slow right") << "btnSpeedSlow" << false << 3 << "set_uvc_control_async(4108,2,false)";
    QTest::newRow("slow left") << "btnSpeedSlow" << false << 1 << "set_uvc_control_async(4108,-2,false)";
    QTest::newRow("medium left") << "btnSpeedMedium" << false << 1 << "set_uvc_control_async(4108,-3,false)";
    QTest::newRow("fast right") << "btnSpeedFast" << false << 3 << "set_uvc_control_async(4108,4,false)";
    // Code 4109 is tilt, starting at 8. The slow step is 3, giving 8 - 3 = 5, and the medium step
    // is 4, giving 8 - 4 = 4.
    QTest::newRow("slow bottom") << "btnSpeedSlow" << false << 0 << "set_uvc_control_async(4109,5,false)";
    QTest::newRow("medium bottom") << "btnSpeedMedium" << false << 0 << "set_uvc_control_async(4109,4,false)";
    // From 8 the fast step upwards would pass the end of the range, so the target stops at the
    // maximum of 10.
    QTest::newRow("fast top clamped") << "btnSpeedFast" << false << 2 << "set_uvc_control_async(4109,10,false)";
    // The same command as for an unmirrored right click: the mirror changes the direction and
    // leaves the step alone.
    QTest::newRow("mirrored left") << "btnSpeedSlow" << true << 1 << "set_uvc_control_async(4108,2,false)";
    QTest::newRow("mirrored right") << "btnSpeedSlow" << true << 3 << "set_uvc_control_async(4108,-2,false)";
    // The mirror does not touch the vertical direction: the click still goes up, 8 + 3 = 11,
    // limited to 10.
    QTest::newRow("mirrored top") << "btnSpeedSlow" << true << 2 << "set_uvc_control_async(4109,10,false)";
  }
  void pad_clicks_step_pan_and_tilt() {
    QFETCH(QString, speed);
    QFETCH(bool, mirror);
    QFETCH(int, position);
    QFETCH(QString, command);
    rig r(true);  // clicks take the UVC route also where the extension unit could move
    r.connect_camera(hal::device_model_e::B717, 6);
    r.open("btnPtz");
    r.open("btnPtzSetting");
    r.click(speed.toLatin1());
    if (mirror) r.click("chkMirror");
    // Drops what the connection and the clicks on the settings have recorded, so that the first
    // entry below belongs to the pad click.
    r.take_commands();
    r.click_pad(position);
    // value(0) gives an empty string when nothing was sent, so that case fails the comparison
    // instead of reading past the end of the list.
    QCOMPARE(r.take_commands().value(0), command);
  }

  void mirrored_left_click_logs_both_positions() {
    rig r;
    r.connect_camera(hal::device_model_e::B717, 6);
    r.open("btnPtz");
    r.open("btnPtzSetting");
    r.click("chkMirror");
    r.click_pad(1);
    const QString log = log_text(log_folder.path());
    // This message holds the position as clicked, before the mirror is applied.
    QVERIFY(log.contains("云台单击: control=UVC, position=1, step=2"));
    // The second message has both: left, 1, was clicked and right, 3, is carried out, so the
    // target is 0 + 2 = 2. The text is compared literally, so a change to the log format has to be
    // made here too.
    QVERIFY(log.contains(
        "云台UVC控制: position=1, actual_position=3, code=4108, current=0, target=2, step=2, mirrored=true"));
  }

  void centre_click_returns_pan_tilt_and_zoom_to_their_defaults() {
    rig r;
    r.connect_camera(hal::device_model_e::B717, 6);
    r.open("btnPtz");
    // Moves pan away from its default first, so that the centre click has something to return.
    r.click_pad(3);
    r.take_commands();
    r.click_pad(4);
    // The order is fixed: pan, tilt, then zoom. The zoom default of 100 is the lower end of
    // 100..500, so the slider goes to (100 - 100) * 100 / 400 = 0 %.
    QCOMPARE(r.take_commands(),
             (QStringList{"set_uvc_control_async(4108,0,false)", "set_uvc_control_async(4109,0,false)",
                          "set_uvc_control_async(4106,100,false)"}));
    QCOMPARE(r.zoom_slider()->value(), 0);
    QCOMPARE(r.zoom_label()->text(), QString("0 %"));
  }

  void centre_click_without_controls_sends_nothing() {
    rig r;
    // The empty list replaces the rig's usual controls. Without a control there is neither a
    // default for the centre nor a range for a step, so both clicks must stay without effect.
    r.connect_camera(hal::device_model_e::B717, 6, {});
    r.open("btnPtz");
    r.click_pad(4);
    r.click_pad(3);
    QCOMPARE(r.take_commands(), QStringList{});
  }

  // Without the extension unit a held button steps by 1 at every repeat; the press itself sends
  // nothing and the release no click step.
  void a_held_button_without_the_extension_unit_steps_by_one_per_repeat() {
    rig r;
    r.connect_camera(hal::device_model_e::B717, 6);
    r.open("btnPtz");
    r.pad()->setAutoRepeatDelay(40);  // the repeats are what counts here, not the long-press delay
    // The pad emits mousePressed for its repeats and not for the press itself, so the count is the
    // number of steps to expect.
    QSignalSpy held(r.pad(), &GaugeCloud::mousePressed);
    QTest::mousePress(r.pad(), Qt::LeftButton, {}, r.pad_point(3));
    QCOMPARE(r.take_commands(), QStringList{});
    QTRY_COMPARE_WITH_TIMEOUT(held.count(), 3, 5000);
    QTest::mouseRelease(r.pad(), Qt::LeftButton, {}, r.pad_point(3));
    // Each target builds on the one before, 0 + 1, 1 + 1 and 2 + 1, without waiting for an answer
    // from the camera. The step is 1 and not the slow speed's 2, and a click step added by the
    // release would show up as a fourth command.
    QCOMPARE(r.take_commands(),
             (QStringList{"set_uvc_control_async(4108,1,false)", "set_uvc_control_async(4108,2,false)",
                          "set_uvc_control_async(4108,3,false)"}));
  }

  // Zoom 55 %, medium speed, a long press on top: one start at 300 / 6 = 50 however long it is
  // held, the stop at the release, and 150 ms later pan and tilt are read back.
  void a_long_press_with_the_extension_unit_starts_once_stops_and_reads_back() {
    rig r(true);
    r.connect_camera(hal::device_model_e::B717, 6);
    r.open("btnPtz");
    r.open("btnPtzSetting");
    r.click("btnSpeedMedium");
    // Emitted by the manager as if the camera had answered; the slider has to follow before the
    // next line runs, so delivery is synchronous.
    emit r.manager->control_value_updated(code_e::zoom, 320);  // (320 - 100) * 100 / 400 = 55 %
    QCOMPARE(r.zoom_slider()->value(), 55);
    // Shortens the long-press delay alone. The repeat interval remains the 75 ms set by the medium
    // speed, as the next check confirms.
    r.pad()->setAutoRepeatDelay(40);
    QCOMPARE(r.pad()->getAutoRepeatInterval(), 75);
    r.take_commands();

    QSignalSpy held(r.pad(), &GaugeCloud::mousePressed);
    QTest::mousePress(r.pad(), Qt::LeftButton, {}, r.pad_point(2));
    QTRY_COMPARE_WITH_TIMEOUT(held.count(), 3, 5000);
    // Setting 5 starts the upward move and 50 is its speed value. The move goes on by itself until
    // the stop, so three repeats must give one start and not three.
    QCOMPARE(r.take_commands(), QStringList{"set_xu_client_settings_async(5,50)"});

    QTimer *read_back = r.read_back_timer();
    QVERIFY(read_back->isSingleShot());
    QCOMPARE(read_back->interval(), 150);
    // The spy is set up before the release that starts the timer, so the timeout cannot be missed.
    QSignalSpy read(read_back, &QTimer::timeout);
    QTest::mouseRelease(r.pad(), Qt::LeftButton, {}, r.pad_point(2));
    // Setting 9 is the stop. It has to go out with the release itself, as the camera would
    // otherwise keep turning.
    QCOMPARE(r.take_commands(), QStringList{"set_xu_client_settings_async(9,0)"});
    QVERIFY(read_back->isActive());
    QVERIFY(read.wait(2000));
    // An extension-unit move has no target position, so the panel cannot know where the camera
    // stopped. The answers to these two queries give the next step its starting point.
    QCOMPARE(r.take_commands(), (QStringList{"query_uvc_control_async(4108)", "query_uvc_control_async(4109)"}));
    QVERIFY(
        log_text(log_folder.path()).contains("云台XU控制: position=2, actual_position=2, speed=50, mirrored=false"));
  }

  // The extension-unit start per direction, speed and zoom; the mirror swaps left and right.
  void extension_unit_moves_data() {
    QTest::addColumn<QString>("speed");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("command");
    // The first command argument is the direction: 5 up, 6 down, 7 left and 8 right. The zoom
    // column holds raw control values, so 100 is 0 % and 500 is 100 %.
    QTest::newRow("slow down at 0 %") << "btnSpeedSlow" << false << 100 << 0 << "set_xu_client_settings_async(6,200)";
    QTest::newRow("fast right at 100 %") << "btnSpeedFast" << false << 500 << 3 << "set_xu_client_settings_async(8,40)";
    // The raw value 140 is (140 - 100) * 100 / 400 = 10 %, and the slow speed still sends the same
    // 200 as at 0 %.
    QTest::newRow("slow left at 10 %") << "btnSpeedSlow" << false << 140 << 1 << "set_xu_client_settings_async(7,200)";
    QTest::newRow("mirrored left") << "btnSpeedSlow" << true << 100 << 1 << "set_xu_client_settings_async(8,200)";
  }
  void extension_unit_moves() {
    QFETCH(QString, speed);
    QFETCH(bool, mirror);
    QFETCH(int, zoom);
    QFETCH(int, position);
    QFETCH(QString, command);
    rig r(true);
    r.connect_camera(hal::device_model_e::B717, 6);
    r.open("btnPtz");
    r.open("btnPtzSetting");
    r.click(speed.toLatin1());
    if (mirror) r.click("chkMirror");
    // The zoom has to be reported before the press, because the speed value is worked out from it
    // when the move starts.
    emit r.manager->control_value_updated(code_e::zoom, zoom);
    r.pad()->setAutoRepeatDelay(20);
    r.take_commands();
    QSignalSpy held(r.pad(), &GaugeCloud::mousePressed);
    QTest::mousePress(r.pad(), Qt::LeftButton, {}, r.pad_point(position));
    // One repeat is enough to start the move; releasing before it would make this a plain click,
    // which takes the UVC route.
    QVERIFY(held.wait(5000));
    QTest::mouseRelease(r.pad(), Qt::LeftButton, {}, r.pad_point(position));
    // Start and stop must be the whole list. It is taken right after the release, before the 150
    // ms of the read-back timer are over, so no queries are in it yet.
    QCOMPARE(r.take_commands(), (QStringList{command, "set_xu_client_settings_async(9,0)"}));
  }

  void speeds_set_the_pads_repeat_interval() {
    rig r;
    r.connect_camera(hal::device_model_e::B717, 6);
    r.open("btnPtz");
    r.open("btnPtzSetting");
    const struct {
      const char *button;
      int interval;
    } rows[] = {{"btnSpeedFast", 50}, {"btnSpeedMedium", 75}, {"btnSpeedSlow", 150}};
    for (const auto &row : rows) {
      r.click(row.button);
      QCOMPARE(r.pad()->getAutoRepeatInterval(), row.interval);
      QVERIFY(r.child<QPushButton>(row.button)->isChecked());
    }
  }

  // The zoom range 100..500: End gives 500, Home 100, the wheel steps only while the slider has focus.
  void zoom_slider_by_keys_and_wheel_writes_the_zoom() {
    rig r;
    r.connect_camera(hal::device_model_e::B717, 6);
    r.open("btnPtz");
    // The rig's zoom stands at 300 after the re-read, and (300 - 100) * 100 / 400 = 50.
    QCOMPARE(r.zoom_slider()->value(), 50);
    QCOMPARE(r.zoom_label()->text(), QString("50 %"));
    // Passes when turn_wheel() returns false or when the value is still 50; the next check makes
    // sure that nothing was written in either case.
    QVERIFY(!panel_test::turn_wheel(r.zoom_slider(), 1) || r.zoom_slider()->value() == 50);
    QCOMPARE(r.take_commands(), QStringList{});

    // The click is there to give the slider the focus. It may move the handle as well, so whatever
    // it wrote is dropped before the keys are tried.
    QTest::mouseClick(r.zoom_slider(), Qt::LeftButton, {},
                      QPoint(r.zoom_slider()->width() - 1, r.zoom_slider()->height() / 2));
    QVERIFY(r.zoom_slider()->hasFocus());
    r.take_commands();
    QTest::keyClick(r.zoom_slider(), Qt::Key_End);
    QCOMPARE(r.take_commands(), QStringList{"set_uvc_control_async(4106,500,false)"});
    QCOMPARE(r.zoom_label()->text(), QString("100 %"));
    QTest::keyClick(r.zoom_slider(), Qt::Key_Home);
    QCOMPARE(r.take_commands(), QStringList{"set_uvc_control_async(4106,100,false)"});
    QCOMPARE(r.zoom_label()->text(), QString("0 %"));
    panel_test::turn_wheel(r.zoom_slider(), 1);
    const int value = r.zoom_slider()->value();
    QVERIFY(value > 0);
    // The size of a wheel step is not fixed here, so the expected value is worked out from the
    // slider: one percent is 400 / 100 = 4 units, and 3 %, for example, would be written as 112.
    QCOMPARE(r.take_commands(), QStringList{QString("set_uvc_control_async(4106,%1,false)").arg(100 + value * 4)});
  }

  void a_zoom_control_without_a_range_is_never_written() {
    rig r;
    // Minimum and maximum are both 100, so there is no span to spread the percentages over, and a
    // conversion that divides by it would divide by zero.
    r.connect_camera(hal::device_model_e::B717, 6, {control(code_e::zoom, 100, 100, 100, 99)});
    r.open("btnPtz");
    QTest::mouseClick(r.zoom_slider(), Qt::LeftButton);
    QTest::keyClick(r.zoom_slider(), Qt::Key_End);
    // The slider and its label still follow the key; just the write to the camera is left out.
    QCOMPARE(r.zoom_label()->text(), QString("100 %"));
    QCOMPARE(r.take_commands(), QStringList{});
  }

  // What the camera reports is shown and not sent back.
  void camera_answers_move_the_slider_without_a_write() {
    rig r;
    r.connect_camera(hal::device_model_e::B717, 6);
    emit r.manager->control_value_updated(code_e::zoom, 420);
    // (420 - 100) * 100 / 400 = 80.
    QCOMPARE(r.zoom_slider()->value(), 80);
    QCOMPARE(r.zoom_label()->text(), QString("80 %"));
    emit r.manager->control_value_updated(code_e::pan, 1200);
    // Brightness is no control of this section, so its answer must leave the panel alone and cause
    // no command.
    emit r.manager->control_value_updated(code_e::brightness, 5);
    QCOMPARE(r.take_commands(), QStringList{});
    // The pan answer became the step's starting point.
    r.open("btnPtz");
    r.click_pad(3);
    // The slow step of 2 is added to the reported 1200. Had the answer been ignored, the target
    // would have been counted from the old position.
    QCOMPARE(r.take_commands().value(0), QString("set_uvc_control_async(4108,1202,false)"));
  }

  // The controls handed over are re-read through the view model's copies (the fake adds 1 to each
  // current value) and never through the camera's control object.
  void controls_are_read_through_the_view_models_copies_only() {
    rig r;
    r.connect_camera(hal::device_model_e::B717, 6);
    QVERIFY(r.manager->calls.contains("refresh_uvc_controls()"));
    QCOMPARE(r.zoom_slider()->value(), 50);  // zoom 299 re-read as 300
    r.open("btnPtz");
    r.click_pad(2);
    QCOMPARE(r.take_commands().value(0), QString("set_uvc_control_async(4109,10,false)"));  // 8 + 3, clamped
    r.manager->refresh_result = false;  // no control session: the list is kept, nothing shown from it
    // Taken over, this control would move the slider away from 50, as its value would stand at the
    // end of the range 0..10. The slider staying put shows that nothing was read from it.
    r.panel->set_controls({control(code_e::zoom, 0, 10, 0, 10)});
    QCOMPARE(r.zoom_slider()->value(), 50);
    // The manager's record would name a direct access to the control object or the extension-unit
    // client, so their absence shows that the panel asked the view model instead.
    QVERIFY(!r.manager->calls.contains("uvc_control()"));
    QVERIFY(!r.manager->calls.contains("xu_client()"));
  }

  // Dragging the map's rectangle writes pan then tilt; the drag's end stops a running move.
  void dragging_the_map_moves_pan_and_tilt() {
    rig r(true);
    r.connect_camera(hal::device_model_e::C614, 1);
    r.open("btnPtz");
    GaugePtzMap *map = r.map();
    QVERIFY(map->isVisible());
    const QPoint middle = map->rect().center();
    QTest::mousePress(map, Qt::LeftButton, {}, middle);
    // Widget coordinates grow downwards, so -20 is a move up: the drag goes right and up, and both
    // targets have to rise.
    QTest::mouseMove(map, middle + QPoint(40, -20));
    QTest::mouseRelease(map, Qt::LeftButton, {}, middle + QPoint(40, -20));
    const QStringList commands = r.take_commands();
    // At least one pan and tilt pair for the move and another for the release. The number of move
    // events is not fixed, so the list is checked at its two ends.
    QVERIFY(commands.size() >= 4);
    QVERIFY(commands[0].startsWith("set_uvc_control_async(4108,"));
    QVERIFY(commands[1].startsWith("set_uvc_control_async(4109,"));
    // The release re-sends the final position.
    const int pan = commands[commands.size() - 2].section(',', 1, 1).toInt();
    const int tilt = commands.last().section(',', 1, 1).toInt();
    QVERIFY2(pan > 0, qPrintable(commands.join(' ')));   // right of the middle: larger pan
    QVERIFY2(tilt > 0, qPrintable(commands.join(' ')));  // above the middle: larger tilt
    QVERIFY(log_text(log_folder.path())
                .contains(QString("云台拖拽: control=UVC, pan_target=%1, tilt_target=%2").arg(pan).arg(tilt)));
    // The step from the pad starts where the drag left the camera.
    r.panel->set_ptz_mode(6);
    r.click_pad(3);
    QCOMPARE(r.take_commands().value(0), QString("set_uvc_control_async(4108,%1,false)").arg(pan + 2));
  }

  void the_mount_switch_sends_flip_and_the_cameras_report_sets_it_back_quietly() {
    rig r(true);
    r.connect_camera(hal::device_model_e::D473, 6);
    r.open("btnPtz");
    r.open("btnPtzSetting");
    r.click("chkInvertedMount");
    // Setting 0 is the flip, sent with 1 for switched on.
    QCOMPARE(r.take_commands(), QStringList{"set_xu_client_settings_async(0,1)"});
    hal::client_settings_status_s status;
    status.flip = false;
    // The same report also turns on the desktop top view, which disables the pad in mode 6, so one
    // emit checks both fields.
    status.desktop = true;
    emit r.manager->xu_client_settings_updated(status);
    QVERIFY(!r.child<QCheckBox>("chkInvertedMount")->isChecked());
    QVERIFY(!r.pad()->isEnabled());
    QCOMPARE(r.take_commands(), QStringList{});
  }

  // The map takes the view model's capture size at once and follows its changes: a portrait
  // picture gives a 9:16 frame 200 pixels high.
  void the_map_follows_the_cameras_picture_size() {
    rig r;
    r.connect_camera(hal::device_model_e::C614, 1);
    // The height before a format change, taken from the capture size the view model already has
    // when the panel is connected.
    QCOMPARE(r.map()->height(), 120);
    emit r.manager->capture_format_changed(QSize(1080, 1920), 30);
    QCOMPARE(r.map()->height(), 200);
    QCOMPARE(r.map()->sizeHint(), QSize(200, 240));
    // Back to a landscape picture: the frame must shrink to 120 again, so the height follows each
    // change and does not just grow.
    emit r.manager->capture_format_changed(QSize(1280, 720), 30);
    QCOMPARE(r.map()->height(), 120);
  }

  // Client-settings reports count only where the extension unit takes client settings.
  void client_settings_reports_without_the_extension_unit_change_nothing() {
    // The rig is built without the extension unit, unlike in the mount switch test, where a report
    // changes both the switch and the pad.
    rig r;
    r.connect_camera(hal::device_model_e::D473, 6);
    hal::client_settings_status_s status;
    status.flip = true;
    status.desktop = true;
    // Both fields are set to true, the opposite of the panel's current state, so applying either
    // one would show in the checks that follow.
    emit r.manager->xu_client_settings_updated(status);
    QVERIFY(r.pad()->isEnabled());
    QVERIFY(!r.child<QCheckBox>("chkInvertedMount")->isChecked());
    r.open("btnPtz");
    r.open("btnPtzSetting");
    r.click("chkInvertedMount");  // stored in the panel, not sent
    QCOMPARE(r.take_commands(), QStringList{});
  }

  void pictures_of_the_pad_and_map_modes() {
    for (int mode : {6, 1}) {
      rig r;
      // The D473 is used for the pad picture because it offers the mount row, which the B717
      // hides, so the fit check covers that row too.
      r.connect_camera(mode == 1 ? hal::device_model_e::C614 : hal::device_model_e::D473, mode);
      r.open("btnPtz");
      // Map mode hides the settings header, so there is nothing to open in that mode.
      if (mode != 1) r.open("btnPtzSetting");
      r.open("btnPresetPoint");
      // The opened sections change the height needed; without this the checks would measure texts
      // in the rig's original window size.
      r.panel->resize(360, r.panel->sizeHint().height());
      QStringList problems = panel_test::texts_with_missing_glyphs(r.panel.get());
      problems += panel_test::texts_that_do_not_fit(r.panel.get());
      // Missing glyphs and cut texts are gathered in one list, so a single failure message names
      // them together.
      QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
      QVERIFY(panel_test::save_panel_picture(r.panel.get(), mode == 1 ? "ptz_map_mode" : "ptz_pad_mode"));
    }
  }
};

SUITE_QTEST_MAIN(ptz_moves_test)
#include "ptz_moves_test.moc"
