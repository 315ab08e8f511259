// The direction pad as the PTZ panel and the user meet it: the meta-object interface the panel
// connects to, the five areas under the pointer, clicks, long presses and their repeats (their
// times read from the pad's own timers, not from the clock), the pointer held on the pad, the
// looks and the drawing.
#include <QCursor>
#include <QFontDatabase>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "gauge_cloud.h"
#include "input_events.h"
#include "qtest_main.h"

namespace {

// These are the texts the pad sends with positions 0 to 4, in this order: bottom 0, left 1, top 2,
// right 3, middle 4. The pointer test indexes a list in the same order.
const QString bottom = QStringLiteral("底部");
const QString left = QStringLiteral("左侧");
const QString top = QStringLiteral("顶部");
const QString right = QStringLiteral("右侧");
const QString middle = QStringLiteral("中间");

// The pad's signals in the order they came, as "clicked 3 右侧".
struct signal_log {
  // No context object is given to connect, so the connections last as long as the pad and write
  // through this log's `this`. The log must therefore still exist whenever the pad can emit; the
  // tests declare it after the pad and send no input once it is gone.
  explicit signal_log(GaugeCloud &pad) {
    QObject::connect(&pad, &GaugeCloud::mouseClicked, [this](int p, const QString &s) { add("clicked", p, s); });
    QObject::connect(&pad, &GaugeCloud::mousePressed, [this](int p, const QString &s) { add("pressed", p, s); });
    QObject::connect(&pad, &GaugeCloud::mouseReleased, [this](int p, const QString &s) { add("released", p, s); });
  }
  void add(const char *kind, int position, const QString &text) {
    // Off the pad the text is empty, which would leave a trailing space; trimming turns "released
    // -1 " into "released -1".
    entries << QStringLiteral("%1 %2 %3").arg(QLatin1String(kind)).arg(position).arg(text).trimmed();
  }
  QStringList entries;
};

// The pad's two timers: the single-shot delay to the long press and the repeat after it.
struct pad_timers {
  // The timers are told apart by their single-shot flag, not by name. A timer that is not found
  // leaves its pointer null, and idle() dereferences both, so the pad has to own one of each kind
  // as a direct child.
  explicit pad_timers(GaugeCloud &pad) {
    for (QTimer *timer : pad.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
      (timer->isSingleShot() ? delay : repeat) = timer;
  }
  bool idle() const { return !delay->isActive() && !repeat->isActive(); }
  QTimer *delay = nullptr;
  QTimer *repeat = nullptr;
};

// A shown 200 x 200 pad: centre (99, 99), centre disc radius 30, rim radius 100.
struct pad_fixture {
  // At this size one design unit of the drawing is one pixel, so the tests can name points
  // directly.
  pad_fixture() {
    pad.resize(200, 200);
    pad.show();
  }
  void press(QPoint at) { QTest::mousePress(&pad, Qt::LeftButton, {}, at); }
  void move(QPoint to) { QTest::mouseMove(&pad, to); }
  void release(QPoint at) { QTest::mouseRelease(&pad, Qt::LeftButton, {}, at); }
  // grab() paints the pad at once, so no paint event has to be awaited. The point addresses image
  // pixels, which match widget coordinates at a device pixel ratio of 1.
  QColor pixel(QPoint at) { return pad.grab().toImage().pixelColor(at); }

  GaugeCloud pad;
};

}  // namespace

// Qt Test runs the private slots one by one, and pointer_areas once for each row of
// pointer_areas_data. The tests build their own pads, so colours, delays and presses do not carry
// over between them.
class gauge_cloud_test : public QObject {
  Q_OBJECT

 private slots:
  void meta_object_lists_signals_private_then_public_slots() {
    const QMetaObject &meta = GaugeCloud::staticMetaObject;
    QCOMPARE(meta.className(), "GaugeCloud");
    // The meta-object holds normalised signatures, so a `const QString &` parameter appears as
    // QString. Signals come first, then the slots in order of declaration.
    const QStringList methods = {
        "mouseClicked(int,QString)", "mousePressed(int,QString)", "mouseReleased(int,QString)", "checkPressed()",
        "onClickTimeout()",          "setBgColor(QColor)",        "setBaseColor(QColor)",       "setArcColor(QColor)",
        "setBorderColor(QColor)",    "setTextColor(QColor)",      "setEnterColor(QColor)",      "setPressColor(QColor)",
        "setIconText(QString)",      "setCenterText(QString)",    "setCloudStyle(CloudStyle)",  "setAutoRepeat(bool)",
        "setAutoRepeatDelay(int)",   "setAutoRepeatInterval(int)"};
    // Subtracting the offset leaves out what QWidget and QObject contribute. The sizes are
    // compared first, so the loop below cannot run past either list.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), methods.size());
    for (int i = 0; i < methods.size(); ++i) {
      const QMetaMethod method = meta.method(meta.methodOffset() + i);
      QCOMPARE(QString::fromLatin1(method.methodSignature()), methods[i]);
      QCOMPARE(method.methodType(), i < 3 ? QMetaMethod::Signal : QMetaMethod::Slot);
      // Indexes 0 to 2 are the signals, 3 and 4 the private slots checkPressed and onClickTimeout,
      // and everything from 5 on is a public setter.
      QCOMPARE(method.access(), i == 3 || i == 4 ? QMetaMethod::Private : QMetaMethod::Public);
    }
  }

  void properties_in_order_with_their_defaults() {
    const QMetaObject &meta = GaugeCloud::staticMetaObject;
    GaugeCloud pad;
    // The position in this list is checked as well as the value, so a reordered property fails
    // just like a changed default.
    const QList<QPair<QString, QVariant>> expected = {{"baseColor", QColor(63, 67, 76)},
                                                      {"bgColor", QColor(25, 31, 37)},
                                                      {"arcColor", QColor(41, 45, 54)},
                                                      {"borderColor", QColor(34, 163, 169)},
                                                      {"textColor", QColor(210, 210, 210)},
                                                      {"enterColor", QColor(14, 153, 160)},
                                                      {"pressColor", QColor(255, 255, 255)},
                                                      {"iconText", QStringLiteral("0xf0d7")},
                                                      {"centerText", QStringLiteral("0xf021")},
                                                      {"cloudStyle", QVariant::fromValue(GaugeCloud::CloudStyle_Black)},
                                                      {"autoRepeat", true},
                                                      {"autoRepeatDelay", 500},
                                                      {"autoRepeatInterval", 200}};
    QCOMPARE(meta.propertyCount() - meta.propertyOffset(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
      const QMetaProperty property = meta.property(meta.propertyOffset() + i);
      QCOMPARE(QString::fromLatin1(property.name()), expected[i].first);
      QVERIFY(property.isReadable() && property.isWritable());
      QVERIFY(property.isDesignable() && property.isScriptable() && property.isStored());
      QVERIFY(!property.hasNotifySignal());
      // The style is compared by its number, 0 for CloudStyle_Black, while the other properties
      // are compared as variants.
      if (expected[i].first == QLatin1String("cloudStyle")) {
        QVERIFY(property.isEnumType());
        QCOMPARE(property.read(&pad).toInt(), 0);
      } else {
        QCOMPARE(property.read(&pad), expected[i].second);
      }
    }
    const QMetaEnum styles = QMetaEnum::fromType<GaugeCloud::CloudStyle>();
    QCOMPARE(styles.keyCount(), 5);
    const char *keys[] = {"CloudStyle_Black", "CloudStyle_White", "CloudStyle_Blue", "CloudStyle_Purple",
                          "CloudStyle_Custom"};
    // Looking the keys up by value pins the numbers too: the five styles must run from 0 to 4
    // without a gap.
    for (int value = 0; value < 5; ++value) QCOMPARE(styles.valueToKey(value), keys[value]);
    QCOMPARE(pad.sizeHint(), QSize(200, 200));
    QCOMPARE(pad.minimumSizeHint(), QSize(50, 50));
  }

  void without_the_icon_font_the_pad_writes_one_debug_line_and_keeps_the_default_font() {
    if (QFontDatabase::families().contains(QStringLiteral("FontAwesome")))
      QSKIP("the icon font is installed on this machine");
    // The expectation has to be in place before the pad is made, so that a line written during
    // construction is caught. Qt Test fails the function if the message never comes.
    QTest::ignoreMessage(QtDebugMsg, "load fontawesome-webfont.ttf error");
    GaugeCloud pad;
    QCOMPARE(pad.font().family(), QFont().family());
  }

  void pointer_areas_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("position");
    const QSize square(200, 200);
    QTest::newRow("centre") << square << QPoint(99, 99) << 4;
    QTest::newRow("centre disc rim to the right") << square << QPoint(129, 99) << 4;
    // The distance from the centre (99, 99) is the root of 18² + 24², exactly 30, so a point on
    // the disc's edge still belongs to the centre.
    QTest::newRow("centre disc rim off the axes") << square << QPoint(117, 123) << 4;
    QTest::newRow("just past the disc: right") << square << QPoint(130, 99) << 3;
    QTest::newRow("centre disc rim to the left") << square << QPoint(69, 99) << 4;
    QTest::newRow("just past the disc: left") << square << QPoint(68, 99) << 1;
    QTest::newRow("top") << square << QPoint(99, 68) << 2;
    QTest::newRow("bottom") << square << QPoint(99, 130) << 0;
    // Both offsets are 60 here, and a tie goes to the vertical area. At (160, 159) the horizontal
    // offset of 61 beats 60, which makes it right.
    QTest::newRow("diagonal below right is bottom") << square << QPoint(159, 159) << 0;
    QTest::newRow("diagonal below left is bottom") << square << QPoint(39, 159) << 0;
    QTest::newRow("diagonal above right is top") << square << QPoint(159, 39) << 2;
    QTest::newRow("diagonal above left is top") << square << QPoint(39, 39) << 2;
    QTest::newRow("one pixel off the diagonal: right") << square << QPoint(160, 159) << 3;
    QTest::newRow("one pixel off the diagonal: left") << square << QPoint(38, 39) << 1;
    QTest::newRow("on the rim is on the pad") << square << QPoint(199, 99) << 3;
    QTest::newRow("top rim") << square << QPoint(99, 0) << 2;
    QTest::newRow("corner is outside") << square << QPoint(1, 1) << -1;
    // 71 px on both axes is 100.4 from the centre, just over the radius of 100, whereas (199, 99)
    // lies at exactly 100 and still counts.
    QTest::newRow("just past the rim") << square << QPoint(170, 170) << -1;
    // The pad is a centred square with the height as its side, so the rim is at x = 249 and the
    // margins on both sides report -1.
    const QSize wide(300, 200);  // side 200, centre (149, 99)
    QTest::newRow("wide pad: centre") << wide << QPoint(149, 99) << 4;
    QTest::newRow("wide pad: rim") << wide << QPoint(249, 99) << 3;
    QTest::newRow("wide pad: past the rim") << wide << QPoint(250, 99) << -1;
    QTest::newRow("wide pad: left margin") << wide << QPoint(20, 99) << -1;
  }
  void pointer_areas() {
    QFETCH(QSize, size);
    QFETCH(QPoint, point);
    QFETCH(int, position);
    GaugeCloud pad;
    pad.resize(size);
    pad.show();
    QCOMPARE(pad.positionAt(point), position);

    // A quick press and release there: a click on the pad, always a release.
    signal_log log(pad);
    QTest::mousePress(&pad, Qt::LeftButton, {}, point);
    QTest::mouseRelease(&pad, Qt::LeftButton, {}, point);
    // Position -1 must not reach the list as an index, so it gets an empty text, which is also
    // what the pad sends off its areas.
    const QString text = position < 0 ? QString() : QStringList{bottom, left, top, right, middle}[position];
    QStringList expected;
    // The click is expected before the release, and only on an area. The release comes before the
    // default delay of 500 ms runs out, so no long press takes the click's place.
    if (position >= 0) expected << QStringLiteral("clicked %1 %2").arg(position).arg(text);
    expected << QStringLiteral("released %1 %2").arg(position).arg(text).trimmed();
    QCOMPARE(log.entries, expected);
  }

  void holding_the_right_arrow_repeats_after_the_delay_and_releases_without_a_click() {
    pad_fixture fixture;
    signal_log log(fixture.pad);
    const pad_timers timers(fixture.pad);
    // Both timers must have been found before anything below reads them.
    QVERIFY(timers.delay && timers.repeat);
    // The log checks the order of the signals; this spy is there to run the event loop until the
    // next long press arrives.
    QSignalSpy pressed(&fixture.pad, &GaugeCloud::mousePressed);
    fixture.press({180, 99});
    // The press alone sends nothing: what it becomes is decided by the release or by the delay
    // timer, whichever comes first.
    QVERIFY(log.entries.isEmpty());
    // 500 ms once to the first long press...
    QVERIFY(timers.delay->isActive());
    QCOMPARE(timers.delay->interval(), 500);
    QVERIFY(!timers.repeat->isActive());
    // 20 seconds is only an upper limit. The wait ends with the first signal, and the times are
    // read from the timers' intervals, so a slow machine does not fail the test.
    QVERIFY(pressed.wait(20000));
    // ...then every 200 ms until the release.
    QVERIFY(!timers.delay->isActive());
    QVERIFY(timers.repeat->isActive());
    QCOMPARE(timers.repeat->interval(), 200);
    while (pressed.count() < 3) QVERIFY(pressed.wait(20000));
    fixture.release({180, 99});
    // Three long presses and a release, with no "clicked" entry: once a long press has been
    // reported, the release no longer counts as a click.
    QCOMPARE(log.entries,
             (QStringList{"pressed 3 " + right, "pressed 3 " + right, "pressed 3 " + right, "released 3 " + right}));
    QVERIFY(timers.idle());
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
  }

  void holding_the_centre_repeats_too() {
    pad_fixture fixture;
    fixture.pad.setAutoRepeatDelay(60);
    fixture.pad.setAutoRepeatInterval(30);
    QSignalSpy pressed(&fixture.pad, &GaugeCloud::mousePressed);
    fixture.press({99, 99});
    while (pressed.count() < 2) QVERIFY(pressed.wait(20000));
    fixture.release({99, 99});
    // Each spy entry holds the signal's arguments, so the number 4 and its text are checked
    // together.
    QCOMPARE(pressed.at(0), (QList<QVariant>{4, middle}));
    QCOMPARE(pressed.at(1), (QList<QVariant>{4, middle}));
  }

  void without_auto_repeat_every_release_is_a_click() {
    pad_fixture fixture;
    fixture.pad.setAutoRepeat(false);
    // A short delay, so that a timer started in spite of the setting would soon show itself.
    fixture.pad.setAutoRepeatDelay(40);
    signal_log log(fixture.pad);
    QSignalSpy pressed(&fixture.pad, &GaugeCloud::mousePressed);
    fixture.press({99, 20});
    QVERIFY(pad_timers(fixture.pad).idle());  // nothing can repeat
    QCoreApplication::processEvents();
    QVERIFY(pressed.isEmpty());
    fixture.release({99, 20});
    // With auto repeat off there is no long press that could replace the click, so the release
    // sends both signals.
    QCOMPARE(log.entries, (QStringList{"clicked 2 " + top, "released 2 " + top}));
  }

  void a_press_off_the_pad_starts_no_timer_and_only_releases() {
    pad_fixture fixture;
    fixture.pad.setAutoRepeatDelay(30);
    signal_log log(fixture.pad);
    QSignalSpy pressed(&fixture.pad, &GaugeCloud::mousePressed);
    // (2, 2) is 97 px from the centre on both axes, about 137 in all, which is well past the rim
    // at 100.
    fixture.press({2, 2});
    QVERIFY(pad_timers(fixture.pad).idle());
    QCoreApplication::processEvents();
    QVERIFY(pressed.isEmpty());
    fixture.release({2, 2});
    QCOMPARE(log.entries, (QStringList{"released -1"}));
  }

  void dragging_while_holding_turns_the_repeats_and_the_click() {
    pad_fixture fixture;
    fixture.pad.setAutoRepeatDelay(80);
    fixture.pad.setAutoRepeatInterval(40);
    QSignalSpy pressed(&fixture.pad, &GaugeCloud::mousePressed);
    fixture.press({180, 99});
    // The move comes before the first long press, which then reports the top. The pad thus uses
    // the area under the pointer when the timer fires, not the one where the press began.
    fixture.move({99, 20});
    QVERIFY(pressed.wait(20000));
    QCOMPARE(pressed.at(0), (QList<QVariant>{2, top}));
    fixture.move({99, 180});
    while (pressed.count() < 3) QVERIFY(pressed.wait(20000));
    // Only the last of the three presses is compared, which leaves the second free to report
    // either area around the move.
    QCOMPARE(pressed.last(), (QList<QVariant>{0, bottom}));
    fixture.release({180, 99});  // judged where the pointer last moved

    // Before the delay: the click goes to where the pointer ended, not where it started.
    fixture.pad.setAutoRepeatDelay(5000);
    // Connected after the first gesture has ended, so the entries cover the second gesture alone.
    signal_log log(fixture.pad);
    fixture.press({180, 99});
    fixture.move({99, 20});
    fixture.release({180, 99});
    QCOMPARE(log.entries, (QStringList{"clicked 2 " + top, "released 2 " + top}));
  }

  void dragging_past_the_rim_holds_the_pointer_on_the_pad() {
    pad_fixture fixture;
    signal_log log(fixture.pad);
    // The default delay of 500 ms applies, so the whole drag has to end within it for the release
    // to count as a click.
    fixture.press({99, 99});
    QCOMPARE(QWidget::mouseGrabber(), &fixture.pad);
    fixture.move({250, 99});
    // Back to the circle one pixel inside the rim: 99 + 151 x 99 / 151.
    QCOMPARE(QCursor::pos(), fixture.pad.mapToGlobal(QPoint(198, 99)));
    fixture.move({220, 220});
    // 99 + 121 x 99 / 171.1 = 169.0 on both axes, on the diagonal: bottom.
    QCOMPARE(QCursor::pos(), fixture.pad.mapToGlobal(QPoint(169, 169)));
    fixture.release({220, 220});
    // The release is given at (220, 220) but judged at (169, 169), where the pointer was held.
    // That is a tie of 70 and 70, which goes to the bottom.
    QCOMPARE(log.entries, (QStringList{"clicked 0 " + bottom, "released 0 " + bottom}));
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
  }

  void styles_set_their_colours_and_black_restores_all_seven() {
    GaugeCloud pad;
    // Two colours are changed by hand first, to show that the white look leaves them alone and
    // that black later resets them.
    pad.setBgColor(QColor(1, 2, 3));
    pad.setEnterColor(QColor(4, 5, 6));
    pad.setCloudStyle(GaugeCloud::CloudStyle_White);
    QCOMPARE(pad.getTextColor(), QColor(150, 150, 150));
    QCOMPARE(pad.getPressColor(), QColor(50, 50, 50));
    QCOMPARE(pad.getBgColor(), QColor(1, 2, 3));
    QCOMPARE(pad.getEnterColor(), QColor(4, 5, 6));
    pad.setCloudStyle(GaugeCloud::CloudStyle_Blue);
    QCOMPARE(pad.getTextColor(), QColor(75, 165, 221));
    QCOMPARE(pad.getPressColor(), QColor(67, 193, 251));
    pad.setCloudStyle(GaugeCloud::CloudStyle_Purple);
    QCOMPARE(pad.getTextColor(), QColor(146, 144, 198));
    QCOMPARE(pad.getPressColor(), QColor(160, 160, 198));
    pad.setCloudStyle(GaugeCloud::CloudStyle_Custom);
    // The custom look sets no text colour of its own, so the purple one is still there.
    QCOMPARE(pad.getTextColor(), QColor(146, 144, 198));
    pad.setCloudStyle(GaugeCloud::CloudStyle_Black);
    const QList<QColor> defaults = {QColor(63, 67, 76),   QColor(25, 31, 37),    QColor(41, 45, 54),
                                    QColor(34, 163, 169), QColor(210, 210, 210), QColor(14, 153, 160),
                                    QColor(255, 255, 255)};
    // Read in the same order as the defaults: base, background, arc, border, text, enter, press.
    const QList<QColor> now = {pad.getBaseColor(), pad.getBgColor(),    pad.getArcColor(),  pad.getBorderColor(),
                               pad.getTextColor(), pad.getEnterColor(), pad.getPressColor()};
    QCOMPARE(now, defaults);
  }

  void drawing_of_the_dark_look_and_its_marks() {
    pad_fixture fixture;
    // Design units are pixels on a 200 x 200 pad, origin at (100, 100).
    QCOMPARE(fixture.pixel({145, 145}), QColor(63, 67, 76));     // ring between the disc and the rim
    // The drawing is centred on (100, 100), one pixel off the (99, 99) used for the pointer. This
    // point is 36 units below the centre and the next one 31, on either side of the border's outer
    // edge.
    QCOMPARE(fixture.pixel({100, 136}), QColor(41, 45, 54));     // the darker ring round the disc
    QCOMPARE(fixture.pixel({100, 131}), QColor(34, 163, 169));   // the disc's border
    // 20 units on both axes is 28.3 from the centre, inside the disc of 30 but away from the mark
    // in its middle.
    QCOMPARE(fixture.pixel({120, 120}), QColor(63, 67, 76));     // the disc, pointer elsewhere
    QCOMPARE(fixture.pixel({158, 100}), QColor(210, 210, 210));  // the right arrow, idle

    // No button is down during this move, so the pad has to follow the pointer without a press.
    fixture.move({180, 99});  // hover the right arrow
    QCOMPARE(fixture.pixel({158, 100}), QColor(14, 153, 160));
    QCOMPARE(fixture.pixel({42, 100}), QColor(210, 210, 210));  // the left arrow stays
    const QString hovered = panel_test::save_picture(&fixture.pad, QStringLiteral("pad_black_hover_right"));

    // Long enough that the press stays a plain press while pixels are read and the picture is
    // saved.
    fixture.pad.setAutoRepeatDelay(5000);
    fixture.press({99, 99});  // pressing the centre lights its mark and darkens the disc
    QCOMPARE(fixture.pixel({100, 100}), QColor(255, 255, 255));
    // The pressed disc takes the default background colour in place of the base colour it had at
    // this point before.
    QCOMPARE(fixture.pixel({120, 120}), QColor(25, 31, 37));
    panel_test::save_picture(&fixture.pad, QStringLiteral("pad_black_pressed_centre"));
    fixture.release({99, 99});
    QVERIFY(QFile::exists(hovered));
  }

  void pictures_of_every_look() {
    const QList<QPair<GaugeCloud::CloudStyle, QString>> looks = {{GaugeCloud::CloudStyle_White, "white"},
                                                                 {GaugeCloud::CloudStyle_Blue, "blue"},
                                                                 {GaugeCloud::CloudStyle_Purple, "purple"},
                                                                 {GaugeCloud::CloudStyle_Custom, "custom"}};
    for (const auto &[style, name] : looks) {
      // A new pad for each look, because a style may leave colours as they were and a shared pad
      // would show those of the look before.
      GaugeCloud pad;
      pad.resize(160, 160);
      pad.setCloudStyle(style);
      pad.show();
      panel_test::save_picture(&pad, QStringLiteral("pad_") + name);
    }
    GaugeCloud wide;
    // The pad's square has a side of 160, which leaves (300 - 160) / 2 = 70 px free on each side.
    // The pixel at x = 20 is in that margin and must equal the corner.
    wide.resize(300, 160);
    wide.show();
    const QImage image = wide.grab().toImage();
    QCOMPARE(image.pixelColor(20, 80), image.pixelColor(0, 0));  // nothing drawn beside the pad
    panel_test::save_picture(&wide, QStringLiteral("pad_wide"));
  }

  void disabled_pad_ignores_the_mouse_under_a_dark_veil() {
    pad_fixture fixture;
    signal_log log(fixture.pad);
    // Taken before disabling, as the reference for the same arrow pixel under the veil.
    const QColor lit = fixture.pixel({158, 100});
    fixture.pad.setEnabled(false);
    fixture.press({180, 99});
    fixture.release({180, 99});
    // Not even a release is reported, unlike a press off the pad, which still sends "released -1".
    QVERIFY(log.entries.isEmpty());
    const QColor veiled = fixture.pixel({158, 100});
    // 210 under black at 140 of 255: 210 x 115 / 255 = 94.7.
    QVERIFY2(std::abs(veiled.red() - 95) <= 2, qPrintable(veiled.name()));
    QVERIFY(veiled.red() < lit.red());
    panel_test::save_picture(&fixture.pad, QStringLiteral("pad_disabled"));
  }

  void destroying_the_pad_during_a_press_releases_the_mouse() {
    // Made with new so that it can be deleted in the middle of the press; a fixture would live
    // until the function ends, too late to look at the mouse grabber afterwards.
    auto *pad = new GaugeCloud;
    pad->resize(200, 200);
    pad->show();
    QTest::mousePress(pad, Qt::LeftButton, {}, {180, 99});
    QCOMPARE(QWidget::mouseGrabber(), pad);
    delete pad;
    // A grab must not outlive its widget, or mouse input would stay tied to a pad that is gone.
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QWidget elsewhere;  // ends the simulated button press
    QTest::mouseRelease(&elsewhere, Qt::LeftButton);
  }

  void disabling_the_pad_during_a_long_press_ends_it() {
    pad_fixture fixture;
    fixture.pad.setAutoRepeatDelay(40);
    fixture.pad.setAutoRepeatInterval(20);
    signal_log log(fixture.pad);
    QSignalSpy pressed(&fixture.pad, &GaugeCloud::mousePressed);
    fixture.press({180, 99});
    // The first signal proves that the long press is running, so disabling interrupts the repeats
    // and not the initial delay.
    QVERIFY(pressed.wait(20000));
    fixture.pad.setEnabled(false);
    // No event loop runs between disabling and this check, so the pad has to send the release from
    // within setEnabled itself.
    QCOMPARE(log.entries.last(), "released 3 " + right);
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    // Counted after disabling, so that a repeat arriving later would show as a difference.
    const int count = pressed.count();
    QVERIFY(pad_timers(fixture.pad).idle());  // no repeat can follow
    QCoreApplication::processEvents();
    QCOMPARE(pressed.count(), count);
    // The interrupted press ends with a release only; a click here would make the panel act once
    // more.
    QVERIFY(!log.entries.join(QLatin1Char(',')).contains(QLatin1String("clicked")));
  }
};

SUITE_QTEST_MAIN(gauge_cloud_test)
#include "gauge_cloud_test.moc"
