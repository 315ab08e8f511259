// The PTZ position map as the panel and the user meet it: the resolution text, where the view
// rectangle sits for a camera position, the targets a drag reports, the drag throttle and the
// meta-object interface the panel connects to.
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include "gauge_ptz_map.h"
#include "input_events.h"
#include "qtest_main.h"

namespace {

// Builds a record that is marked as supported; a test that needs an unsupported axis clears that
// flag on the returned copy. The last two numbers are the default and then the current value, and
// several tests give them different values to show which one the map used.
hal::uvc_control_info_s control(hal::uvc_control_code_e code, int min, int max, int default_value, int current) {
  hal::uvc_control_info_s info;
  info.code = code;
  info.supported = true;
  info.min = min;
  info.max = max;
  info.default_value = default_value;
  info.current = current;
  return info;
}

// A landscape map 168 x 120: the frame is 160 x 90 at (4, 15). At zoom 100 the view rectangle
// is 40 x 22.5 and travels 120 pixels across and 67.5 down; its centre at the middle of the
// range is (84, 60). Pan runs -100..100, tilt -50..50.
struct map_fixture {
  // Leaves the map visible, centred and at zoom 100, so every test that uses it starts from the
  // geometry above.
  map_fixture() {
    map.setFixedWidth(168);
    map.set_resolution(QStringLiteral("1920 x 1080"));
    map.set_controls({control(hal::uvc_control_code_e::pan, -100, 100, 0, 0),
                      control(hal::uvc_control_code_e::tilt, -50, 50, 0, 0),
                      control(hal::uvc_control_code_e::zoom, 100, 500, 100, 100)});
    // The zoom record in the list above does not move the map's zoom, so it is set here on the
    // map's own 0..100 scale.
    map.set_zoom(100);
    // The throttle reads this clock instead of real time, so a test decides how many milliseconds
    // lie between two moves.
    map.set_clock([this] { return now; });
    // Qt lets only a visible widget grab the mouse, and the tests recognise a drag by that grab.
    map.show();
  }
  void press(QPoint at) { QTest::mousePress(&map, Qt::LeftButton, {}, at); }
  void move(QPoint to, qint64 at_ms) {
    // The time has to be set before the event is sent, because the map asks the clock while it
    // handles the move.
    now = at_ms;
    QTest::mouseMove(&map, to);
  }
  void release(QPoint at) { QTest::mouseRelease(&map, Qt::LeftButton, {}, at); }
  // Whether a press at the point lands in the view rectangle (the press is undone again).
  bool hits(QPoint at) {
    // The press and release also emit position_dragged and drag_finished when they land in the
    // rectangle. Call this before creating a spy or after its last check, otherwise the extra
    // reports end up in the counts.
    press(at);
    // Read between press and release, since the release gives the grab back.
    const bool grabbed = QWidget::mouseGrabber() == &map;
    release(at);
    return grabbed;
  }

  // The map's clock reads this through the fixture, so it is declared before the map: it is
  // initialised first and destroyed last.
  qint64 now = 1000;
  GaugePtzMap map;
};

// Turns the recorded signals into pan and tilt pairs in the order they were sent, so one
// comparison checks values, order and number of reports.
QList<QPair<int, int>> targets(const QSignalSpy &spy) {
  QList<QPair<int, int>> out;
  for (const QList<QVariant> &args : spy) out.append({args.at(0).toInt(), args.at(1).toInt()});
  return out;
}

using targets_t = QList<QPair<int, int>>;

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot of the same name. Each test builds its own map, so no position, zoom or drag
// carries over.
class gauge_ptz_map_test : public QObject {
  Q_OBJECT

 private slots:
  void meta_object_lists_signals_then_colour_slots_and_six_colour_properties() {
    const QMetaObject &meta = GaugePtzMap::staticMetaObject;
    const QStringList methods = {"position_dragged(int,int)", "drag_finished()",          "set_bg_color(QColor)",
                                 "set_base_color(QColor)",    "set_border_color(QColor)", "set_inner_color(QColor)",
                                 "set_text_color(QColor)",    "set_enter_color(QColor)"};
    // The offset skips what is inherited from the base classes. Comparing the count first means
    // that an added signal or slot fails here, even if the eight listed ones still match.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), methods.size());
    for (int i = 0; i < methods.size(); ++i) {
      const QMetaMethod method = meta.method(meta.methodOffset() + i);
      QCOMPARE(QString::fromLatin1(method.methodSignature()), methods[i]);
      // The first two entries of the list are the signals, so their place decides the expected
      // type.
      QCOMPARE(method.methodType(), i < 2 ? QMetaMethod::Signal : QMetaMethod::Slot);
    }
    const QStringList properties = {"bgColor", "baseColor", "borderColor", "innerColor", "textColor", "enterColor"};
    const QList<QColor> defaults = {QColor(25, 31, 37),  QColor(63, 67, 76),    QColor(80, 80, 80),
                                    QColor(220, 60, 60), QColor(210, 210, 210), QColor(14, 153, 160)};
    QCOMPARE(meta.propertyCount() - meta.propertyOffset(), properties.size());
    GaugePtzMap map;
    for (int i = 0; i < properties.size(); ++i) {
      const QMetaProperty property = meta.property(meta.propertyOffset() + i);
      QCOMPARE(QString::fromLatin1(property.name()), properties[i]);
      QCOMPARE(property.metaType(), QMetaType::fromType<QColor>());
      QVERIFY(property.isWritable());
      // Read before this property is written but after the earlier ones were. Two properties
      // sharing one colour would show up here, because the second would already hold the value
      // written through the first.
      QCOMPARE(property.read(&map).value<QColor>(), defaults[i]);
      QVERIFY(property.write(&map, QColor(1, 2, i)));
      QCOMPARE(property.read(&map).value<QColor>(), QColor(1, 2, i));
    }
  }

  void size_hints_follow_the_aspect() {
    GaugePtzMap map;
    QCOMPARE(map.sizeHint(), QSize(200, 120));
    QCOMPARE(map.minimumSizeHint(), QSize(80, 60));
    // Mode 1 forces portrait and 0 landscape, while 2 follows the resolution text.
    map.set_orientation_mode(1);
    QCOMPARE(map.sizeHint(), QSize(200, 240));
    // The portrait height is 200 although the hint asks for 240; the two are separate values.
    QCOMPARE(map.height(), 200);
  }

  // Rows with an ignored text first set a portrait resolution, so the expected 200 shows that the
  // old aspect survived. A row that should switch to landscape expects 120.
  void resolution_text_sets_the_aspect_or_changes_nothing_data() {
    QTest::addColumn<int>("orientation_mode");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("height");
    QTest::newRow("portrait text follows") << 2 << ""
                                           << "1080 x 1920" << 200;
    QTest::newRow("no blanks") << 2 << "1080 x 1920"
                               << "1920x1080" << 120;
    QTest::newRow("extra blanks") << 2 << ""
                                  << "  1080   x\t1920 " << 200;
    QTest::newRow("capital X ignored") << 2 << "1080 x 1920"
                                       << "1920X1080" << 200;
    QTest::newRow("no number ignored") << 2 << "1080 x 1920"
                                       << "wide x high" << 200;
    QTest::newRow("zero width ignored") << 2 << "1080 x 1920"
                                        << "0 x 720" << 200;
    QTest::newRow("negative ignored") << 2 << "1080 x 1920"
                                      << "1280 x -720" << 200;
    QTest::newRow("one part ignored") << 2 << "1080 x 1920"
                                      << "1920 x" << 200;
    QTest::newRow("landscape mode keeps landscape") << 0 << ""
                                                    << "1080 x 1920" << 120;
    QTest::newRow("portrait mode keeps portrait") << 1 << ""
                                                  << "1920 x 1080" << 200;
  }
  void resolution_text_sets_the_aspect_or_changes_nothing() {
    QFETCH(int, orientation_mode);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, height);
    GaugePtzMap map;
    map.set_orientation_mode(orientation_mode);
    // An empty first text means no call at all, so the second text meets a freshly built map.
    if (!first.isEmpty()) map.set_resolution(first);
    map.set_resolution(second);
    // Equal minimum and maximum mean that the aspect fixes the height.
    QCOMPARE(map.minimumHeight(), height);
    QCOMPARE(map.maximumHeight(), height);
    QCOMPARE(map.sizeHint(), height == 120 ? QSize(200, 120) : QSize(200, 240));
  }

  void middle_of_the_range_centres_the_rectangle() {
    map_fixture fixture;
    // Rectangle 64..104 x 48.75..71.25.
    QVERIFY(fixture.hits({65, 50}));
    QVERIFY(fixture.hits({103, 71}));
    QVERIFY(!fixture.hits({63, 60}));
    QVERIFY(!fixture.hits({105, 60}));
    QVERIFY(!fixture.hits({84, 48}));
  }

  void a_quarter_of_the_pan_range_sits_closer_to_the_middle_than_a_quarter_of_the_travel() {
    map_fixture fixture;
    fixture.map.set_position(-50, 0, 100);
    // Centre 24 + (1 - 0.5^(5/3)) / 2 x 120 = 65.10, so the rectangle spans 45.10..85.10; a
    // linear map would put it at 34..74.
    QVERIFY(fixture.hits({46, 60}));
    // This point tells the two curves apart: the shaped rectangle reaches 85.10, while a linear
    // one would end at 74.
    QVERIFY(fixture.hits({85, 60}));
    QVERIFY(!fixture.hits({45, 60}));
    // Higher tilt values lie further up: tilt 50 puts the rectangle at the top, 15..37.5.
    fixture.map.set_position(-50, 50, 100);
    QVERIFY(fixture.hits({60, 16}));
    QVERIFY(!fixture.hits({60, 38}));
  }

  // The press is at the rectangle's centre, so pointer and centre coincide in the sums. The moves
  // are a second apart, which keeps the throttle out of the result.
  void dragging_reports_targets_along_the_shaped_curve() {
    map_fixture fixture;
    QSignalSpy dragged(&fixture.map, &GaugePtzMap::position_dragged);
    fixture.press({84, 60});
    // 0.75 of the free travel: -100 + trunc((0.5^0.6 + 1) / 2 x 200) = 65.
    fixture.move({114, 60}, 1000);
    // The centre can go no further right than 144, so x 400 gives the same pan as x 144 would:
    // 100.
    fixture.move({400, 60}, 2000);    // held at the right limit
    fixture.move({400, -400}, 3000);  // and the top
    fixture.move({-400, 400}, 4000);  // left and bottom
    // The release sends the last target once more, which is why four moves give five reports and
    // the final pair appears twice.
    fixture.release({-400, 400});
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(targets(dragged), (targets_t{{65, 0}, {100, 0}, {100, 50}, {-100, -50}, {-100, -50}}));
  }

  // A changed target goes out at once if the change is large, otherwise once 50 ms have passed
  // since the last report. That time counts from the last report, not the last move: at 1100 the
  // held move of 1060 is only 40 ms old, but the report of 1040 is 60 ms old, so 65 is sent.
  void throttle_holds_small_changes_for_50_ms_and_unchanged_targets() {
    map_fixture fixture;
    QSignalSpy dragged(&fixture.map, &GaugePtzMap::position_dragged);
    QSignalSpy finished(&fixture.map, &GaugePtzMap::drag_finished);
    fixture.press({84, 60});
    fixture.move({144, 60}, 1000);  // pan 100: the first move is reported
    fixture.move({134, 60}, 1020);  // pan 89, 20 ms later: held
    fixture.move({104, 60}, 1040);  // pan 51, a change of 49: at once
    fixture.move({114, 60}, 1060);  // pan 65, 20 ms later: held
    fixture.move({114, 60}, 1100);  // still 65, 60 ms after the last report: reported
    fixture.move({114, 60}, 2000);  // unchanged: never reported
    QCOMPARE(targets(dragged), (targets_t{{100, 0}, {51, 0}, {65, 0}}));
    QCOMPARE(finished.count(), 0);
    fixture.release({114, 60});
    QCOMPARE(targets(dragged).last(), (QPair<int, int>(65, 0)));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
  }

  // With the rectangle as large as the frame there is no free travel to derive a target from. The
  // map then reports the defaults 7 and -3, not the current 40 and 20, wherever the pointer goes.
  void at_zoom_0_the_rectangle_fills_the_frame_and_reports_the_defaults() {
    map_fixture fixture;
    fixture.map.set_controls({control(hal::uvc_control_code_e::pan, -100, 100, 7, 40),
                              control(hal::uvc_control_code_e::tilt, -50, 50, -3, 20)});
    fixture.map.set_zoom(0);
    QVERIFY(fixture.hits({5, 16}));
    QVERIFY(fixture.hits({163, 104}));
    QSignalSpy dragged(&fixture.map, &GaugePtzMap::position_dragged);
    fixture.press({84, 60});
    fixture.move({130, 30}, 1000);
    fixture.release({130, 30});
    QCOMPARE(targets(dragged), (targets_t{{7, -3}, {7, -3}}));
  }

  void unsupported_axis_stays_centred_and_reports_its_default() {
    map_fixture fixture;
    hal::uvc_control_info_s tilt = control(hal::uvc_control_code_e::tilt, -50, 50, 9, 50);
    tilt.supported = false;
    fixture.map.set_controls({control(hal::uvc_control_code_e::pan, -100, 100, 0, 0), tilt});
    QVERIFY(fixture.hits({84, 50}));  // tilt 50 would put it at the top; it stays in the middle
    QSignalSpy dragged(&fixture.map, &GaugePtzMap::position_dragged);
    fixture.press({84, 60});
    // Pan follows the pointer to its limit of 100, while the upward part of the move has no effect
    // and tilt is reported as its default 9.
    fixture.move({144, 10}, 1000);
    fixture.release({144, 10});
    QCOMPARE(targets(dragged).first(), (QPair<int, int>(100, 9)));
  }

  void press_outside_the_rectangle_neither_grabs_nor_reports() {
    map_fixture fixture;
    QSignalSpy dragged(&fixture.map, &GaugePtzMap::position_dragged);
    QSignalSpy finished(&fixture.map, &GaugePtzMap::drag_finished);
    // This point is inside the frame but left of and above the rectangle, so the frame alone does
    // not start a drag.
    fixture.press({10, 20});
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    fixture.move({50, 50}, 1000);
    fixture.release({50, 50});
    QCOMPARE(dragged.count(), 0);
    QCOMPARE(finished.count(), 0);
  }

  void press_and_release_without_moving_resends_the_current_position() {
    map_fixture fixture;
    fixture.map.set_position(30, -20, 100);
    QSignalSpy dragged(&fixture.map, &GaugePtzMap::position_dragged);
    QSignalSpy finished(&fixture.map, &GaugePtzMap::drag_finished);
    // pan 30: centre 24 + (1 + 0.3^(5/3)) / 2 x 120 = 92.1; tilt -20 lies below the middle (67.3).
    fixture.press({90, 64});
    QCOMPARE(QWidget::mouseGrabber(), &fixture.map);
    fixture.release({90, 64});
    // The stored position comes back unchanged. Worked out from the pointer at x 90, pan would be
    // 25: (90 - 24) / 120 = 0.55, and 0.1^0.6 = 0.251.
    QCOMPARE(targets(dragged), (targets_t{{30, -20}}));
    QCOMPARE(finished.count(), 1);
  }

  void camera_positions_during_a_drag_are_ignored_but_zoom_applies() {
    map_fixture fixture;
    QSignalSpy dragged(&fixture.map, &GaugePtzMap::position_dragged);
    fixture.press({84, 60});
    fixture.move({114, 60}, 1000);
    // Zoom 0 leaves no travel, and a target worked out afresh would be the defaults 0, 0. The
    // release still sends 65, 0, the last target of the drag.
    fixture.map.set_position(-100, -50, 0);
    fixture.release({114, 60});
    QCOMPARE(targets(dragged).last(), (QPair<int, int>(65, 0)));
    // Afterwards the camera's values move it again.
    fixture.map.set_position(-100, -50, 100);
    QVERIFY(fixture.hits({5, 104}));
    QVERIFY(!fixture.hits({84, 60}));
  }

  void zoom_is_clamped_and_a_negative_zoom_keeps_it() {
    map_fixture fixture;
    fixture.map.set_zoom(250);  // as 100: the rectangle stays 64..104
    QVERIFY(fixture.hits({65, 60}));
    QVERIFY(!fixture.hits({62, 60}));
    // Here -1 means "no new zoom". Taken as 0 it would fill the frame, and x 62 would be a hit;
    // set_zoom below does treat a negative value as 0.
    fixture.map.set_position(0, 0, -1);  // zoom kept
    QVERIFY(!fixture.hits({62, 60}));
    fixture.map.set_zoom(-20);  // as 0: the whole frame
    QVERIFY(fixture.hits({5, 16}));
    // A zoom record in the control list leaves the map's zoom alone.
    fixture.map.set_zoom(100);
    // Were this record's current value 0 used, the rectangle would fill the frame and the next
    // check would fail.
    fixture.map.set_controls({control(hal::uvc_control_code_e::zoom, 0, 10, 0, 0)});
    QVERIFY(!fixture.hits({5, 16}));
  }

  void a_map_too_small_for_a_frame_ignores_the_mouse() {
    map_fixture fixture;
    // The frame keeps 4 pixels free on each side, so a width of 8 leaves it none.
    fixture.map.setFixedWidth(8);
    QSignalSpy dragged(&fixture.map, &GaugePtzMap::position_dragged);
    fixture.press({4, 60});
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    fixture.release({4, 60});
    QCOMPARE(dragged.count(), 0);
  }

  void destroying_the_map_during_a_drag_releases_the_mouse() {
    auto *map = new GaugePtzMap;
    map->resize(168, 98);
    map->show();
    QTest::mousePress(map, Qt::LeftButton, {}, {84, 49});
    QCOMPARE(QWidget::mouseGrabber(), map);
    delete map;
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QWidget elsewhere;  // ends the simulated button press
    QTest::mouseRelease(&elsewhere, Qt::LeftButton);
  }

  void disabled_map_ignores_presses() {
    map_fixture fixture;
    fixture.map.setEnabled(false);
    QSignalSpy dragged(&fixture.map, &GaugePtzMap::position_dragged);
    fixture.press({84, 60});
    fixture.release({84, 60});
    // The release is covered as well: on an enabled map this press and release would resend the
    // position.
    QCOMPARE(dragged.count(), 0);
  }

  void disabling_the_map_during_a_drag_ends_it() {
    map_fixture fixture;
    QSignalSpy dragged(&fixture.map, &GaugePtzMap::position_dragged);
    QSignalSpy finished(&fixture.map, &GaugePtzMap::drag_finished);
    fixture.press({84, 60});
    fixture.move({114, 60}, 1000);
    // Ends the drag just as a release does: the last target is repeated, drag_finished is sent
    // once and the mouse is let go.
    fixture.map.setEnabled(false);
    QCOMPARE(targets(dragged), (targets_t{{65, 0}, {65, 0}}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QWidget elsewhere;  // ends the simulated button press
    QTest::mouseRelease(&elsewhere, Qt::LeftButton);
    // The camera's positions move the rectangle again.
    fixture.map.setEnabled(true);
    fixture.map.set_position(-100, -50, 100);
    QVERIFY(fixture.hits({5, 104}));
  }

  void resize_keeps_the_rectangle_on_the_camera_position() {
    map_fixture fixture;
    fixture.map.set_position(100, 0, 100);
    QVERIFY(fixture.hits({163, 60}));  // right limit of a 168-wide map: 124..164
    // Wider than 16:9 allows: the frame is 112 high and 199.1 wide from 24.4, and the rectangle,
    // 49.8 wide, sits at its right end again (173.8..223.6).
    fixture.map.setFixedWidth(248);
    // The place is worked out again from pan 100 for the new frame; the old span 124..164 does not
    // reach this point.
    QVERIFY(fixture.hits({222, 60}));
    QVERIFY(!fixture.hits({173, 60}));
  }

  void pictures_of_the_map() {
    map_fixture fixture;
    // Pan -40 and tilt 20 move the rectangle left and up, away from the lower right pixel that is
    // read below.
    fixture.map.set_position(-40, 20, 60);
    const QString landscape = panel_test::save_picture(&fixture.map, QStringLiteral("ptz_map_landscape"));
    const QImage image(landscape);
    QCOMPARE(image.size() / image.devicePixelRatio(), QSize(168, 120));
    // Outside the frame the widget shows through; inside it the background colour.
    QCOMPARE(image.pixelColor(160, 100), QColor(25, 31, 37));

    GaugePtzMap portrait;
    portrait.setFixedWidth(168);
    portrait.set_resolution(QStringLiteral("1080 x 1920"));
    portrait.set_controls({control(hal::uvc_control_code_e::pan, -100, 100, 0, 70),
                           control(hal::uvc_control_code_e::tilt, -50, 50, 0, -30)});
    portrait.set_zoom(30);
    portrait.show();
    panel_test::save_picture(&portrait, QStringLiteral("ptz_map_portrait"));

    // Done last, because the landscape picture above needs the same map enabled. This test
    // compares nothing in the portrait and disabled pictures itself.
    fixture.map.setEnabled(false);
    panel_test::save_picture(&fixture.map, QStringLiteral("ptz_map_disabled"));
  }
};

// The .moc include that follows is needed because a Q_OBJECT class defined in a .cpp file gets its
// meta-object code that way.
SUITE_QTEST_MAIN(gauge_ptz_map_test)
#include "gauge_ptz_map_test.moc"
