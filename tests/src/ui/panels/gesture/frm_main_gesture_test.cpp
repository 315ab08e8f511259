// The gesture and framing panel through its form as a user meets it, on the real view model over
// the fake device manager: the form's names and looks, what the capability bytes show, the 5000 ms
// poll, the per-gesture switches, the exclusive framing modes, the desktop top view and the
// camera's answers. Screenshots go to artifacts/panel_gesture_tests.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "frm_main_gesture.h"
#include "input_events.h"
#include "panel_environment.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "visible_text_check.h"

namespace {

// The list holds byte positions, not values: caps_of({16, 17}) sets bytes 16 and 17 to 1 and
// leaves the other bytes as the struct initialises them. The positions are not range-checked here,
// so a new case must stay within the array.
hal::xu_capabilities_s caps_of(std::initializer_list<int> bytes) {
  hal::xu_capabilities_s caps;
  for (int byte : bytes) caps.bytes[byte] = 1;
  return caps;
}

// Marks each byte with 1, so every feature counts as both readable and writable. Tests that want
// the full control mode start from this record.
hal::xu_capabilities_s all_capabilities() {
  hal::xu_capabilities_s caps;
  caps.bytes.fill(1);
  return caps;
}

// Loops over this list check the whole group, so a failure message names the button that broke the
// rule. A new framing button has to be added here to be covered by those loops.
const char *const framing_buttons[] = {"btnFullFollow", "btnHalfFollow", "btnHandFollow", "btnWhiteBoardFollow",
                                       "btnMultiPersonFollow"};

// The calls of one complete refresh, in the order the panel must send them. QStringList compares
// element by element, so a swapped pair fails just like a missing call; the toggles run 0, 2, 1,
// 3, 6, 5, 4 and not in numeric order.
const QStringList full_refresh = {
    "query_xu_toggle_async(0)", "query_xu_toggle_async(2)",  "query_xu_toggle_async(1)",
    "query_xu_toggle_async(3)", "query_xu_toggle_async(6)",  "query_xu_toggle_async(5)",
    "query_xu_toggle_async(4)", "query_follow_mode_async()", "query_uvc_control_async(4106)"};

// The panel in a column of the main window's width, as the main window holds it: view model set
// and capabilities handed over when the test says.
struct panel_fixture {
  // The model is set on the manager before the panel gets its view model, so the panel never works
  // with a different one. Without a view model the fake camera still exists, which lets a test
  // prove that its call list stays empty.
  explicit panel_fixture(bool with_view_model = true, hal::device_model_e model = hal::device_model_e::C614) {
    camera.manager->model = model;
    panel = new frm_main_gesture;
    if (with_view_model) panel->set_view_model(camera.model.get());
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the panel here, so the fixture has no delete of its own
    // and the raw pointer stays valid as long as the area lives.
    area.setWidget(panel);
    area.resize(331, 760);
    area.show();
  }
  template <typename T = QWidget>
  T *find(const char *name) const {
    // The lookup goes by object name and type, so a renamed widget, or one of another class than
    // T, gives null. The warning puts the missing name into the test log.
    T *widget = panel->findChild<T *>(QString::fromLatin1(name));
    if (!widget) qWarning("no widget %s", name);
    return widget;
  }
  // isVisibleTo asks whether the widget would be visible if the panel were, so the answer does not
  // depend on the window being on screen. Parents below the panel count too: a row inside a
  // collapsed body is reported as hidden even if the row itself was never hidden.
  bool shown(const char *name) const { return find(name)->isVisibleTo(panel); }
  bool checked(const char *name) const { return find<QAbstractButton>(name)->isChecked(); }
  // A real press and release at the widget's centre, not a call of click() or setChecked(), so
  // enabled state and the button's own toggling take part as they do for a user.
  void click(const char *name) const {
    QWidget *widget = find(name);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }
  // The timer is a named child of the panel. Tests reach it this way to read its state and to
  // shorten its interval without an accessor in the panel.
  QTimer *refresh_timer() const { return panel->findChild<QTimer *>("refresh_timer"); }
  // Capabilities handed over, the body and (in control mode) both areas opened, the calls forgotten.
  void set_up(const hal::xu_capabilities_s &caps, bool open = true) {
    // The capabilities must come before the clicks, because they decide whether the header and the
    // two area buttons are there to be clicked. Passing false for open leaves everything collapsed
    // for tests that open the areas step by step.
    panel->apply_capabilities(caps);
    if (open) {
      click("btnCamAi");
      // In gesture mode neither area button is shown and the list opens with the body, so the two
      // clicks are made conditionally and the same set-up serves both modes.
      if (shown("btnGesture")) click("btnGesture");
      if (shown("btnTrack")) click("btnTrack");
    }
    // Drops the first refresh that apply_capabilities sends at once. After set_up a test therefore
    // sees just the calls its own steps cause.
    camera.take_calls();
  }
  // Lets the column lay the panel out at its own height (the layouts' requests are posted).
  void settle() {
    // The first pass delivers whatever is queued, the second the layout requests still pending, so
    // that sizes are final before texts are measured or a picture is taken.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  QString cam_ai_title() const { return find<QLabel>("lblCamAiTitle")->text(); }

  // The order of these members matters: they are destroyed in reverse, so the area and the panel
  // inside it go first, while the view model and manager they use still exist.
  panel_test::fake_camera camera;
  QScrollArea area;
  frm_main_gesture *panel = nullptr;
};

}  // namespace

// Qt Test runs the private slots one after another. Each test builds its own panel, so no widget
// state passes between them; what they share is the process-wide set-up made once in initTestCase.
class frm_main_gesture_test : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the tests, and Qt Test runs none of them if it fails. The resources are
  // needed for the arrow pictures, and the font for the Chinese labels, whose glyphs and widths
  // are measured in the last test.
  void initTestCase() {
    register_application_resources();
    panel_test::use_fresh_settings_folder();
    QVERIFY2(panel_test::use_cjk_application_font(), "the CJK font is not installed");
  }

  void the_form_has_its_names_signals_and_looks() {
    frm_main_gesture panel;
    const QMetaObject &meta = frm_main_gesture::staticMetaObject;
    QCOMPARE(meta.className(), "frm_main_gesture");
    // Subtracting the offset leaves out what QWidget and QObject bring along. Slots and invokable
    // methods count as well as signals, so adding one to the panel breaks this line even if both
    // signals are unchanged.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 2);
    // moc lists signals in the order of their declaration, so these two lines fix the order too.
    // Swapping the declarations in the header fails here.
    QCOMPARE(meta.method(meta.methodOffset()).methodSignature(), QByteArray("menu_visibility_changed(bool)"));
    QCOMPARE(meta.method(meta.methodOffset() + 1).methodSignature(), QByteArray("desktop_top_view_changed(bool)"));
    // A property count equal to the offset means the class declares no property of its own.
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    QCOMPARE(panel.windowTitle(), QString("Form"));
    // The width of 331 is also the width the fixture gives its scroll area, so the panel is tested
    // in a column as wide as the form.
    QCOMPARE(panel.size(), QSize(331, 713));
    QCOMPARE(panel.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // Pairs of object name and expected label text. The literals are UTF-8 bytes, hence fromUtf8
    // in the comparison below.
    const std::pair<const char *, const char *> texts[] = {{"lblGestureEnable", "手势开关"},
                                                           {"lblZoomIn", "图像放大手势"},
                                                           {"lblZoomOut", "图像缩小手势"},
                                                           {"lblBeautyGesture", "相机美颜手势"},
                                                           {"lblOkSolo", "单人追随开关"},
                                                           {"lblPalmPondo", "自动构图开关"},
                                                           {"lblThumbWhiteBoard", "白板手势开关"},
                                                           {"lblDesktopTopView", "桌面俯拍"},
                                                           {"lblFullFollowTitle", "全身跟踪"},
                                                           {"lblHalfFollowTitle", "上半身跟踪"},
                                                           {"lblHandFollowTitle", "手部跟踪"},
                                                           {"lblWhiteBoardFollowTitle", "白板框选"},
                                                           {"lblMultiPersonFollowTitle", "多人构图"},
                                                           {"lblCamAiTitle", "AI控制模式"},
                                                           {"lblGestureTitle", "AI智能手势"},
                                                           {"lblTrackTitle", "AI智能跟踪"}};
    for (const auto &[name, text] : texts) {
      auto *label = panel.findChild<QLabel *>(name);
      QVERIFY2(label, name);
      QCOMPARE(label->text(), QString::fromUtf8(text));
    }
    QCOMPARE(panel.findChild<QPushButton *>("btnZoomIn")->toolTip(), QString("打开预览时连续控制放大手势"));
    QCOMPARE(panel.findChild<QPushButton *>("btnZoomOut")->toolTip(), QString("打开预览时连续控制缩小手势"));
    // The captions are separate QLabel widgets, so a text set on a button would come in addition
    // to its label. Check boxes are QAbstractButtons too and fall under the same rule.
    for (QAbstractButton *button : panel.findChildren<QAbstractButton *>())
      QVERIFY2(button->text().isEmpty(), qPrintable(button->objectName()));
    QCOMPARE(panel.findChild<QPushButton *>("btnCamAi")->maximumHeight(), 50);
    QCOMPARE(panel.findChild<QPushButton *>("btnOkSoloOn")->iconSize(), QSize(12, 12));
    QCOMPARE(panel.findChild<QPushButton *>("btnOkSoloOn")->minimumHeight(), 28);
    QCOMPARE(panel.findChild<QPushButton *>("btnHalfFollow")->minimumHeight(), 36);
    QCOMPARE(panel.findChild<QLabel *>("lblOkSolo")->minimumWidth(), 70);
    // The style sheets are compared as whole strings, so even a changed space or another order of
    // the rules fails. Adjacent literals join without a separator, which is why a closing brace is
    // directly followed by the next selector.
    QCOMPARE(panel.findChild<QPushButton *>("btnCamAi")->styleSheet(),
             QString("QPushButton { background-color: #1A1D23; border: none; color: #FFFFFF; font-size: 13px; "
                     "padding: 4px 12px; border-radius: 4px; }QPushButton:hover { background-color: #3A3D43; "
                     "}QPushButton:pressed { background-color: #0E1013; }QPushButton:disabled { color: #555555; }"));
    QCOMPARE(panel.findChild<QPushButton *>("btnTrack")->styleSheet(),
             QString("QPushButton { background-color: #1A1D23; color: #FFFFFF; font-size: 13px; padding: 4px 12px; "
                     "border-radius: 4px; border-bottom: 1px solid #000000;}QPushButton:hover { background-color: "
                     "#3A3D43; }QPushButton:pressed { background-color: #0E1013; }QPushButton:disabled { color: "
                     "#555555; }"));
    QCOMPARE(panel.findChild<QWidget *>("widget")->styleSheet(),
             QString("QWidget#widget { background-color: #000000; }"));
    // The background is #dc2626 both normally and when checked, so for this button the checked
    // state shows in the text colour alone.
    QCOMPARE(panel.findChild<QPushButton *>("btnZoomOut")->styleSheet(),
             QString("QPushButton { background-color: #dc2626; border: none; color: #C8CBD2; font-size: 13px; "
                     "border-radius: 4px; padding: 4px 12px; image: url(:/resources/main/cam_zoom_out.png); "
                     "}QPushButton:checked { background-color: #dc2626; color: #FFFFFF; }"));
    // The On half rounds its left corners and carries the dividing line on its right; the Off half
    // below rounds its right corners. Side by side the two look like one switch, so their radii
    // have to be changed together.
    QCOMPARE(panel.findChild<QPushButton *>("btnPalmPondoOn")->styleSheet(),
             QString("QPushButton { background-color: #2A2D33; border: none; color: #C8CBD2; font-size: 13px; "
                     "border-top-left-radius: 4px; border-bottom-left-radius: 4px; border-right: 1px solid #3A3D43; "
                     "padding: 4px 12px; image: url(:/resources/main/cam_palm_pondo_on.png); }QPushButton:checked { "
                     "background-color: #dc2626; color: #FFFFFF; }QPushButton:hover:!checked { background-color: "
                     "#3A3D43; }"));
    QCOMPARE(panel.findChild<QPushButton *>("btnThumbWhiteBoardOff")->styleSheet(),
             QString("QPushButton { background-color: #2A2D33; border: none; color: #C8CBD2; font-size: 13px; "
                     "border-top-right-radius: 4px; border-bottom-right-radius: 4px; padding: 4px 12px; image: "
                     "url(:/resources/main/cam_thumb_white_board_off.png); }QPushButton:checked { background-color: "
                     "#dc2626; color: #FFFFFF; }QPushButton:hover:!checked { background-color: #3A3D43; }"));
    QCOMPARE(panel.findChild<QCheckBox *>("chkDesktopTopView")->styleSheet(),
             QString("QCheckBox::indicator { width: 36px; height: 20px; }QCheckBox::indicator:unchecked { image: "
                     "url(:/resources/control/chk_off.png); }QCheckBox::indicator:checked { image: "
                     "url(:/resources/control/chk_on.png); }"));
    QCOMPARE(panel.findChild<QPushButton *>("btnMultiPersonFollow")->styleSheet(),
             QString("QPushButton { background-color: #1A1D23; border: none; color: #FFFFFF; padding: 4px 8px; "
                     "border-radius: 4px; }QPushButton:checked { background-color: #dc2626; color: #FFFFFF; "
                     "}QPushButton:hover:!checked { background-color: #3A3D43; }"));
    QCOMPARE(panel.findChild<QLabel *>("lblFullFollowTitle")->styleSheet(),
             QString(" background: transparent; color: #FFFFFF; font-size: 14px;"));
    QCOMPARE(panel.findChild<QLabel *>("lblTrackTitle")->styleSheet(),
             QString(" background: transparent; color: #a1a1a1; font-size: 13px;"));
  }

  void a_new_panel_starts_collapsed_with_every_gesture_on_and_no_framing() {
    // The fixture has already set the view model and shown the column, but no capabilities were
    // handed over. The checks therefore also prove that neither of those two steps starts the
    // timer or sends a call.
    panel_fixture fixture;
    QVERIFY(!fixture.shown("widget"));
    QVERIFY(fixture.checked("chkGestureEnable"));
    for (const char *on : {"btnOkSoloOn", "btnPalmPondoOn", "btnThumbWhiteBoardOn"}) QVERIFY2(fixture.checked(on), on);
    for (const char *off : {"btnOkSoloOff", "btnPalmPondoOff", "btnThumbWhiteBoardOff"})
      QVERIFY2(!fixture.checked(off), off);
    for (const char *framing : framing_buttons) QVERIFY2(!fixture.checked(framing), framing);
    QVERIFY(!fixture.checked("chkDesktopTopView"));
    // Asked relative to hlayGesture and not to the panel: the body is collapsed, so shown() would
    // say hidden in any case. This finds out whether the list itself was left open inside its
    // area.
    QVERIFY(fixture.find("wgtCamAiList")->isVisibleTo(fixture.find("hlayGesture")));
    QCOMPARE(fixture.refresh_timer()->interval(), 5000);
    QVERIFY(!fixture.refresh_timer()->isActive());
    QVERIFY(fixture.camera.take_calls().isEmpty());
  }

  // Table-driven: each record is handed to a new panel, then the calls, the signal, the timer and
  // the widgets are compared. A new rule about capability bytes should get its own row here.
  void the_capability_bytes_decide_what_the_panel_shows_and_polls() {
    struct case_s {
      const char *name;
      hal::xu_capabilities_s caps;
      hal::device_model_e model;
      // The expected argument of menu_visibility_changed. False means that the record offers
      // nothing to this panel, as with bytes 16 or 17 alone.
      bool menu;
      // The header's text tells the two modes apart: "AI智能手势" for gesture mode, "AI控制模式" for
      // control mode with its separate gesture and tracking areas. It is not compared when menu is
      // false.
      const char *title;
      QStringList visible;
      QStringList hidden;
      // The calls expected directly after the capabilities arrive, in order. An empty list also
      // means that the timer must stay idle.
      QStringList first_refresh;
    };
    const QStringList framing = {"btnFullFollow",       "btnHalfFollow",        "btnHandFollow",
                                 "btnWhiteBoardFollow", "btnMultiPersonFollow", "lblWhiteBoardFollowTitle"};
    const QStringList gesture_items = {"lblGestureEnable",   "chkGestureEnable",     "lblOkSolo",
                                       "btnOkSoloOn",        "lblPalmPondo",         "btnPalmPondoOff",
                                       "lblThumbWhiteBoard", "btnThumbWhiteBoardOn", "lblBeautyGesture",
                                       "btnBeautyGesture"};
    // In these rows a toggle's readable byte is twice its number: byte 4 leads to the query of
    // toggle 2, byte 8 to that of toggle 4. Writable bytes such as 1, 11 and 19 make rows appear
    // but cause no query, so those cases expect an empty refresh. Control 4106 is queried last,
    // after the toggles.
    const QList<case_s> cases = {
        {"nothing", {}, hal::device_model_e::C614, false, "", {}, {"btnCamAi", "widget"}, {}},
        {"client settings readable only",
         caps_of({16}),
         hal::device_model_e::C614,
         false,
         "",
         {},
         {"btnCamAi", "widget"},
         {}},
        {"client settings writable only",
         caps_of({17}),
         hal::device_model_e::C614,
         false,
         "",
         {},
         {"btnCamAi", "widget"},
         {}},
        {"face exposure readable only",
         caps_of({8}),
         hal::device_model_e::C614,
         true,
         "AI智能手势",
         {"btnCamAi", "widget", "hlayGesture"},
         QStringList({"lblGestureEnable", "chkGestureEnable", "wgtCamAiList", "btnGesture", "btnTrack", "hlayFollow"}),
         {"query_xu_toggle_async(4)", "query_uvc_control_async(4106)"}},
        {"face tracking readable",
         caps_of({4}),
         hal::device_model_e::C614,
         true,
         "AI智能手势",
         {"wgtCamAiList", "lblOkSolo", "btnOkSoloOn", "btnOkSoloOff", "lblZoomIn", "btnZoomOut"},
         {"lblPalmPondo", "lblThumbWhiteBoard", "lblBeautyGesture", "lblGestureEnable", "btnTrack"},
         {"query_xu_toggle_async(2)", "query_uvc_control_async(4106)"}},
        {"ai and beauty writable",
         caps_of({1, 11}),
         hal::device_model_e::C614,
         true,
         "AI智能手势",
         {"lblGestureEnable", "chkGestureEnable", "wgtCamAiList", "lblBeautyGesture", "btnBeautyGesture"},
         {"lblOkSolo", "btnTrack"},
         {}},
        {"follow mode writable only",
         caps_of({19}),
         hal::device_model_e::C614,
         true,
         "AI控制模式",
         QStringList({"btnGesture", "btnTrack", "hlayFollow", "wgtDesktopTopView", "chkDesktopTopView"}) + framing,
         {"lblGestureEnable", "lblOkSolo", "lblPalmPondo", "lblThumbWhiteBoard", "lblBeautyGesture"},
         {}},
        {"everything",
         all_capabilities(),
         hal::device_model_e::C614,
         true,
         "AI控制模式",
         QStringList({"btnGesture", "btnTrack", "hlayFollow", "wgtDesktopTopView", "lblDesktopTopView",
                      "chkDesktopTopView", "wgtCamAiList", "lblZoomIn"}) +
             framing + gesture_items,
         {},
         full_refresh},
        {"everything on a model without the desk view",
         all_capabilities(),
         hal::device_model_e::D473,
         true,
         "AI控制模式",
         framing,
         {"wgtDesktopTopView", "lblDesktopTopView", "chkDesktopTopView"},
         full_refresh},
    };
    for (const case_s &c : cases) {
      // A new fixture per case keeps an opened area or a running timer from leaking into the next
      // one. The model is part of the case because the desk view row depends on it as well as on
      // the bytes.
      panel_fixture fixture(true, c.model);
      // The spy has to exist before the capabilities are applied, since the signal comes during
      // that call and would otherwise be missed.
      QSignalSpy menu(fixture.panel, &frm_main_gesture::menu_visibility_changed);
      fixture.panel->apply_capabilities(c.caps);
      // The first refresh is sent within apply_capabilities, without waiting for the first 5000 ms
      // to pass. QVERIFY2 is used so that a failure names the case.
      QVERIFY2(fixture.camera.take_calls() == c.first_refresh, c.name);
      // The signal comes exactly once per record, also when it says false. A listener can rely on
      // hearing the result for a camera that offers nothing.
      QCOMPARE(menu.count(), 1);
      QVERIFY2(menu.at(0).at(0).toBool() == c.menu, c.name);
      QVERIFY2(fixture.refresh_timer()->isActive() == !c.first_refresh.isEmpty(), c.name);
      if (c.menu) {
        QVERIFY2(fixture.cam_ai_title() == QString::fromUtf8(c.title), c.name);
        // The areas have to be open before the widget lists are checked, because shown() reports
        // everything inside a closed area as hidden.
        fixture.click("btnCamAi");
        if (fixture.shown("btnGesture")) fixture.click("btnGesture");
        if (fixture.shown("btnTrack")) fixture.click("btnTrack");
      }
      for (const QString &name : c.visible)
        QVERIFY2(fixture.shown(qPrintable(name)), qPrintable(QString(c.name) + ": " + name + " hidden"));
      for (const QString &name : c.hidden)
        QVERIFY2(!fixture.shown(qPrintable(name)), qPrintable(QString(c.name) + ": " + name + " shown"));
    }
  }

  // A camera switch hands over no capabilities first (the body closes), then the next camera's:
  // the header's arrow shows the body closed, and one click opens it onto its areas.
  void after_a_camera_switch_the_header_arrow_shows_the_body_as_it_is() {
    panel_fixture fixture;
    // A pixmap carries no name, so the label's picture is compared with the resource pixel by
    // pixel after both are converted to images.
    const auto arrow_shows = [&](const char *picture) {
      return fixture.find<QLabel>("btnCamAiArrow")->pixmap().toImage() ==
             QPixmap(QStringLiteral(":/resources/control/%1.png").arg(QLatin1String(picture))).toImage();
    };
    fixture.set_up(all_capabilities());
    QVERIFY(fixture.shown("widget"));
    QVERIFY(arrow_shows("collapse"));
    // The empty record closes the body without a click on the header, so the arrow has to be
    // updated on this path too. If it were changed by clicks alone, it would still show "collapse"
    // after the second record.
    fixture.panel->apply_capabilities({});
    fixture.panel->apply_capabilities(all_capabilities());
    QVERIFY(fixture.shown("btnCamAi"));
    QVERIFY(!fixture.shown("widget"));
    QVERIFY(arrow_shows("expand"));
    // One click must be enough. An open flag left over from the previous camera would make this
    // click close the body instead.
    fixture.click("btnCamAi");
    QVERIFY(fixture.shown("widget"));
    QVERIFY(fixture.shown("btnGesture"));
    QVERIFY(arrow_shows("collapse"));
  }

  void while_shown_the_panel_polls_every_5000_ms_and_relays_the_image_panels_answers() {
    panel_fixture fixture;
    // Byte 8 alone gives the shortest poll that still runs: toggle 4 and control 4106, two calls
    // per tick.
    fixture.set_up(caps_of({8}));
    QTimer *timer = fixture.refresh_timer();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 5000);
    // The test runs the clock: a short interval stands for the 5000 ms.
    QSignalSpy ticks(timer, &QTimer::timeout);
    // Changing the interval of a running QTimer restarts it, so the tick comes after about 5 ms.
    // The interval is put back right after the first tick, which is why exactly one refresh is
    // expected in the call list.
    timer->setInterval(5);
    QVERIFY(ticks.wait(2000));
    timer->setInterval(5000);
    QCOMPARE(fixture.camera.take_calls(), QStringList({"query_xu_toggle_async(4)", "query_uvc_control_async(4106)"}));

    // The spy sits on the view model while the answers are emitted by the manager, so it counts
    // what is passed on between the two. Three answers in must give three signals out, with
    // feature and state unchanged.
    QSignalSpy relayed(fixture.camera.model.get(), &camera_view_model::xu_toggle_state_changed);
    emit fixture.camera.manager->xu_toggle_state_queried(hal::xu_feature_id_e::face_ae, true);
    emit fixture.camera.manager->xu_toggle_state_queried(hal::xu_feature_id_e::hdr, false);
    emit fixture.camera.manager->xu_toggle_state_queried(hal::xu_feature_id_e::beauty, true);
    QCOMPARE(relayed.count(), 3);
    QCOMPARE(relayed.at(0).at(0).value<hal::xu_feature_id_e>(), hal::xu_feature_id_e::face_ae);
    QVERIFY(relayed.at(0).at(1).toBool());
    QCOMPARE(relayed.at(1).at(0).value<hal::xu_feature_id_e>(), hal::xu_feature_id_e::hdr);
    // An answer from the camera must not be sent back as a command; otherwise each poll would
    // trigger writes.
    QVERIFY(fixture.camera.take_calls().isEmpty());

    // Hidden, it stops; shown again, the next refresh comes after a whole interval.
    fixture.area.hide();
    QVERIFY(!timer->isActive());
    fixture.area.show();
    QVERIFY(timer->isActive());
    // Nearly the whole 5000 ms must be left, with one second of tolerance for a slow machine. The
    // call list checked next shows that becoming visible does not refresh at once, unlike handing
    // over capabilities.
    QVERIFY(timer->remainingTime() > 4000);
    QVERIFY(fixture.camera.take_calls().isEmpty());
    // A record without anything readable stops the polling.
    fixture.panel->apply_capabilities(caps_of({19}));
    // Byte 19 makes follow mode writable, so the panel still has something to offer, but nothing
    // can be read. The timer depends on readable features, not on the menu being visible.
    QVERIFY(!timer->isActive());
    QVERIFY(fixture.camera.take_calls().isEmpty());
  }

  void without_a_view_model_nothing_is_polled() {
    // set_up is not used here because it would empty the call list; the final check on the
    // manager's list covers the whole test, from construction on.
    panel_fixture fixture(false);
    fixture.panel->apply_capabilities(all_capabilities());
    QVERIFY(!fixture.refresh_timer()->isActive());
    fixture.click("btnCamAi");
    fixture.click("btnTrack");
    fixture.click("btnHandFollow");
    // The button still takes its checked state without a view model, so just the sending is left
    // out. The capabilities are then applied a second time to cover that path with a mode
    // selected.
    QVERIFY(fixture.checked("btnHandFollow"));
    fixture.panel->apply_capabilities(all_capabilities());
    QVERIFY(fixture.camera.manager->calls.isEmpty());
  }

  void the_framing_modes_exclude_each_other_and_a_second_click_clears_the_mode() {
    panel_fixture fixture;
    fixture.set_up(caps_of({18, 19}));
    fixture.click("btnFullFollow");
    fixture.click("btnHalfFollow");
    QVERIFY(!fixture.checked("btnFullFollow"));
    QVERIFY(fixture.checked("btnHalfFollow"));
    // An exclusive Qt button group does not let a click uncheck its checked button, whereas here a
    // second click must leave all five off and report mode 0.
    fixture.click("btnHalfFollow");
    for (const char *framing : framing_buttons) QVERIFY2(!fixture.checked(framing), framing);
    fixture.click("btnMultiPersonFollow");
    // Going from full to half sends 1 and then 2 with no 0 in between. The 0 belongs to the second
    // click on the half button, and 16 to the multi-person button.
    QCOMPARE(fixture.camera.take_calls(), QStringList({"set_follow_mode_async(1)", "set_follow_mode_async(2)",
                                                       "set_follow_mode_async(0)", "set_follow_mode_async(16)"}));
    // Keys too: Space on a focused framing button.
    fixture.find("btnHandFollow")->setFocus();
    QTest::keyClick(fixture.find("btnHandFollow"), Qt::Key_Space);
    // keyClick sends press and release, and Space activates the focused button as a click would.
    // The hand button sends 4 and takes the check from the multi-person button.
    QCOMPARE(fixture.camera.take_calls(), QStringList{"set_follow_mode_async(4)"});
    QVERIFY(!fixture.checked("btnMultiPersonFollow"));
  }

  void a_reported_follow_mode_checks_its_button_and_other_values_none() {
    panel_fixture fixture;
    fixture.set_up(caps_of({18, 19}));
    emit fixture.camera.manager->xu_follow_mode_queried(hal::follow_mode_e::white_board_frame);
    QVERIFY(fixture.checked("btnWhiteBoardFollow"));
    emit fixture.camera.manager->xu_follow_mode_queried(hal::follow_mode_e::full_body);
    QVERIFY(fixture.checked("btnFullFollow"));
    QVERIFY(!fixture.checked("btnWhiteBoardFollow"));
    // Mode 3 is none of the button values 1, 2, 4, 8 and 16, yet as bits it would be 1 plus 2.
    // Expecting no checked button shows that the value is compared as a whole and not bit by bit.
    emit fixture.camera.manager->xu_follow_mode_queried(static_cast<hal::follow_mode_e>(3));
    for (const char *framing : framing_buttons) QVERIFY2(!fixture.checked(framing), framing);
    // Three reports have moved the checks and not one call went out: a reported mode changes the
    // buttons without being sent again.
    QVERIFY(fixture.camera.take_calls().isEmpty());
  }

  void the_gesture_switches_send_their_features_and_answers_come_back_silently() {
    panel_fixture fixture;
    fixture.set_up(all_capabilities());
    fixture.click("btnOkSoloOff");
    fixture.click("btnPalmPondoOff");
    // This half was already checked, and the click still sends toggle 3 with true. Sending follows
    // the click, not a change of state.
    fixture.click("btnThumbWhiteBoardOn");
    QCOMPARE(fixture.camera.take_calls(), QStringList({"set_xu_toggle_async(2,false)", "set_xu_toggle_async(1,false)",
                                                       "set_xu_toggle_async(3,true)"}));
    // Both answers contradict the clicks above: tracking was switched off and is reported on, the
    // white board was switched on and is reported off. The buttons must follow the camera's
    // answer.
    emit fixture.camera.manager->xu_toggle_state_queried(hal::xu_feature_id_e::face_id_tracking, true);
    emit fixture.camera.manager->xu_toggle_state_queried(hal::xu_feature_id_e::white_board, false);
    QVERIFY(fixture.checked("btnOkSoloOn"));
    QVERIFY(!fixture.checked("btnOkSoloOff"));
    QVERIFY(fixture.checked("btnThumbWhiteBoardOff"));
    QVERIFY(fixture.camera.take_calls().isEmpty());

    // The gesture switch hides the list and turns AI off; the camera's "on" shows it again.
    fixture.click("chkGestureEnable");
    QVERIFY(!fixture.checked("chkGestureEnable"));
    for (const char *row :
         {"lblZoomIn", "btnZoomOut", "lblBeautyGesture", "lblOkSolo", "btnPalmPondoOn", "lblThumbWhiteBoard"})
      QVERIFY2(!fixture.shown(row), row);
    // Hiding the list sends toggle 0 alone. The features behind the hidden rows get no command of
    // their own.
    QCOMPARE(fixture.camera.take_calls(), QStringList{"set_xu_toggle_async(0,false)"});
    emit fixture.camera.manager->xu_toggle_state_queried(hal::xu_feature_id_e::ai, true);
    QVERIFY(fixture.checked("chkGestureEnable"));
    QVERIFY(fixture.shown("lblZoomIn"));
    QVERIFY(fixture.shown("btnOkSoloOn"));
    QVERIFY(fixture.camera.take_calls().isEmpty());
    // Off and on again by the user: the rows return with the states they had, and two calls for
    // toggle 0 are all that is sent.
    fixture.click("chkGestureEnable");
    fixture.click("chkGestureEnable");
    QVERIFY(fixture.checked("btnOkSoloOn"));
    QCOMPARE(fixture.camera.take_calls(), QStringList({"set_xu_toggle_async(0,false)", "set_xu_toggle_async(0,true)"}));
  }

  void turning_the_desktop_top_view_on_and_off_sends_the_documented_sequence() {
    panel_fixture fixture;
    fixture.set_up(caps_of({16, 17, 18}));
    QVERIFY(fixture.shown("chkDesktopTopView"));
    QStringList sent_when_announced;
    QList<bool> announced;
    // Copies the manager's call list at the moment of the signal, without emptying it. Comparing
    // the copy with the full sequence proves that listeners are told after the last command was
    // issued.
    QObject::connect(fixture.panel, &frm_main_gesture::desktop_top_view_changed, [&](bool on) {
      announced << on;
      sent_when_announced = fixture.camera.manager->calls;
    });
    QElapsedTimer clock;
    // Started before the click, so the measured time cannot be shorter than the panel's own delay.
    clock.start();
    fixture.click("chkDesktopTopView");
    // The order is part of the contract: follow mode back to 0, setting 10 on, control 4108 to 0,
    // control 4109 to -20, and then follow mode 8, the white board mode.
    const QStringList sent_on = {"set_follow_mode_async(0)", "set_xu_client_settings_async(10,1)",
                                 "set_uvc_control_async(4108,0,false)", "set_uvc_control_async(4109,-20,false)",
                                 "set_follow_mode_async(8)"};
    QCOMPARE(announced, QList<bool>{true});
    QCOMPARE(sent_when_announced, sent_on);
    QCOMPARE(fixture.camera.take_calls(), sent_on);
    QVERIFY(fixture.checked("btnWhiteBoardFollow"));
    for (const char *framing : framing_buttons) {
      const bool white_board = QByteArray(framing) == "btnWhiteBoardFollow";
      // The one framing button left enabled is the white board's, which is also the checked one.
      // The other four stay locked while the desk view is on.
      QVERIFY2(fixture.find(framing)->isEnabled() == white_board, framing);
    }
    QVERIFY(!fixture.find("lblHalfFollowTitle")->isEnabled());
    // 150 ms later pan and tilt are read back.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.camera.manager->calls.size(), 2, 2000);
    // The lower bound is 140 and not 150 because a coarse Qt timer may fire up to 5 percent early,
    // which is 7.5 ms here.
    QVERIFY(clock.elapsed() >= 140);
    QCOMPARE(fixture.camera.take_calls(),
             QStringList({"query_uvc_control_async(4108)", "query_uvc_control_async(4109)"}));
    // A locked framing button takes no click.
    fixture.click("btnHalfFollow");
    QVERIFY(fixture.camera.take_calls().isEmpty());

    fixture.click("chkDesktopTopView");
    QCOMPARE(announced, QList<bool>({true, false}));
    // Switching off is not the mirror image of switching on: there is no leading follow mode 0,
    // the setting is cleared first, both controls go to 0, and the follow mode is reset at the
    // end.
    QCOMPARE(fixture.camera.take_calls(),
             QStringList({"set_xu_client_settings_async(10,0)", "set_uvc_control_async(4108,0,false)",
                          "set_uvc_control_async(4109,0,false)", "set_follow_mode_async(0)"}));
    for (const char *framing : framing_buttons) {
      QVERIFY2(fixture.find(framing)->isEnabled(), framing);
      QVERIFY2(!fixture.checked(framing), framing);
    }
    // The delayed read-back of the two controls comes after switching off as well. The count
    // starts at zero because take_calls emptied the list just before.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.camera.manager->calls.size(), 2, 2000);
  }

  void without_client_settings_writable_the_desk_view_still_moves_pan_and_tilt() {
    panel_fixture fixture;
    // Byte 17 is not set, so compared with the full sequence both the leading follow mode 0 and
    // setting 10 drop out. The two control moves and follow mode 8 remain, and the announcement is
    // still made once.
    fixture.set_up(caps_of({19}));
    QSignalSpy announced(fixture.panel, &frm_main_gesture::desktop_top_view_changed);
    fixture.click("chkDesktopTopView");
    QCOMPARE(fixture.camera.take_calls(),
             QStringList({"set_uvc_control_async(4108,0,false)", "set_uvc_control_async(4109,-20,false)",
                          "set_follow_mode_async(8)"}));
    QCOMPARE(announced.count(), 1);
  }

  void without_a_view_model_the_desk_view_only_announces_itself() {
    panel_fixture fixture(false);
    fixture.panel->apply_capabilities(all_capabilities());
    // The row needs a view model to be offered; shown here to reach the switch's own handling.
    fixture.click("btnCamAi");
    fixture.click("btnTrack");
    fixture.find("wgtDesktopTopView")->show();
    fixture.find("chkDesktopTopView")->show();
    QSignalSpy announced(fixture.panel, &frm_main_gesture::desktop_top_view_changed);
    fixture.click("chkDesktopTopView");
    QCOMPARE(announced.count(), 1);
    QVERIFY(announced.at(0).at(0).toBool());
    // The list was never emptied in this test, so this covers the two header clicks and the
    // capabilities as well as the switch.
    QVERIFY(fixture.camera.manager->calls.isEmpty());
  }

  void a_desk_view_reported_by_the_camera_locks_the_framing_without_announcing_it() {
    panel_fixture fixture;
    fixture.set_up(caps_of({16, 18}));
    QSignalSpy announced(fixture.panel, &frm_main_gesture::desktop_top_view_changed);
    hal::client_settings_status_s status;
    status.desktop = true;
    emit fixture.camera.manager->xu_client_settings_updated(status);
    QVERIFY(fixture.checked("chkDesktopTopView"));
    QVERIFY(fixture.checked("btnWhiteBoardFollow"));
    QVERIFY(!fixture.find("btnFullFollow")->isEnabled());
    // The desk view is already on in the camera, so neither setting 10 nor the two control moves
    // are sent again. Follow mode 8 is the single call, and the framing buttons lock as they do
    // after a click.
    QCOMPARE(fixture.camera.take_calls(), QStringList{"set_follow_mode_async(8)"});
    // The same state again changes nothing.
    emit fixture.camera.manager->xu_client_settings_updated(status);
    QVERIFY(fixture.camera.take_calls().isEmpty());
    status.desktop = false;
    emit fixture.camera.manager->xu_client_settings_updated(status);
    QVERIFY(!fixture.checked("chkDesktopTopView"));
    QVERIFY(fixture.find("btnFullFollow")->isEnabled());
    QCOMPARE(fixture.camera.take_calls(), QStringList{"set_follow_mode_async(0)"});
    // Counted over the on report, its repetition and the off report: desktop_top_view_changed is
    // kept for the user's own switching.
    QCOMPARE(announced.count(), 0);

    // Without client settings readable the reports are ignored.
    panel_fixture unreadable;
    // Byte 17 without 16 means writable but not readable. A report arriving anyway must leave the
    // check box alone and send nothing.
    unreadable.set_up(caps_of({17, 18}));
    status.desktop = true;
    emit unreadable.camera.manager->xu_client_settings_updated(status);
    QVERIFY(!unreadable.checked("chkDesktopTopView"));
    QVERIFY(unreadable.camera.take_calls().isEmpty());
  }

  void the_headers_open_their_areas_by_mode() {
    // Gesture mode: the list opens and closes with the body.
    panel_fixture gesture_mode;
    // Bytes 0 and 4 give gesture mode. The false argument keeps set_up from opening the body, so
    // the first click on the header belongs to the test.
    gesture_mode.set_up(caps_of({0, 4}), false);
    gesture_mode.click("btnCamAi");
    QVERIFY(gesture_mode.shown("widget"));
    QVERIFY(gesture_mode.shown("hlayGesture"));
    gesture_mode.click("btnCamAi");
    QVERIFY(!gesture_mode.shown("widget"));
    QVERIFY(!gesture_mode.shown("hlayGesture"));

    // Control mode: the sub-areas keep their state when the body closes and opens.
    panel_fixture control_mode;
    control_mode.set_up(all_capabilities(), false);
    control_mode.click("btnCamAi");
    // In control mode opening the body shows the two sub-headers with both areas still closed;
    // each waits for its own click.
    QVERIFY(!control_mode.shown("hlayGesture"));
    QVERIFY(!control_mode.shown("hlayFollow"));
    control_mode.click("btnTrack");
    QVERIFY(control_mode.shown("hlayFollow"));
    // Closes and opens the body again. The tracking area must come back open and the gesture area
    // closed, so the body's header must not reset either of them.
    control_mode.click("btnCamAi");
    control_mode.click("btnCamAi");
    QVERIFY(control_mode.shown("hlayFollow"));
    QVERIFY(!control_mode.shown("hlayGesture"));
    control_mode.click("btnGesture");
    QVERIFY(control_mode.shown("hlayGesture"));
    // Gesture mode after control mode: the track area closes, the list follows the body.
    control_mode.panel->apply_capabilities(caps_of({4}));
    // The new record arrives while the body is open and both areas are showing. The tracking area
    // has to close on its own, since its header is gone and the user could no longer close it.
    QVERIFY(!control_mode.shown("hlayFollow"));
    QVERIFY(!control_mode.shown("btnTrack"));
    QVERIFY(control_mode.shown("hlayGesture"));
  }

  void every_visible_text_has_its_glyphs_and_fits_and_pictures_are_saved() {
    panel_fixture control_mode;
    control_mode.set_up(all_capabilities());
    // Half-body framing and an Off half are selected first, so that the saved picture shows
    // checked and unchecked looks next to each other.
    control_mode.click("btnHalfFollow");
    control_mode.click("btnOkSoloOff");
    QVERIFY(QTest::qWaitForWindowExposed(&control_mode.area));
    // Opening the areas has changed the layout, so it has to settle before the texts are measured
    // against their labels.
    control_mode.settle();
    // The results of both text checks are collected before the verification, so one failing run
    // lists every problem at once.
    QStringList problems = panel_test::texts_with_missing_glyphs(control_mode.panel);
    problems += panel_test::texts_that_do_not_fit(control_mode.panel);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QVERIFY(!panel_test::save_picture(control_mode.panel, "gesture_control_mode").isEmpty());
    control_mode.click("chkDesktopTopView");
    control_mode.settle();
    QVERIFY(!panel_test::save_picture(control_mode.panel, "gesture_desktop_top_view").isEmpty());

    panel_fixture gesture_mode;
    // Bytes 16 to 19 are left out, so there is no framing and the panel takes its gesture layout,
    // while the gesture rows themselves are available.
    gesture_mode.set_up(caps_of({0, 1, 2, 3, 4, 5, 6, 7, 10, 11}));
    QVERIFY(QTest::qWaitForWindowExposed(&gesture_mode.area));
    gesture_mode.settle();
    QStringList gesture_problems = panel_test::texts_with_missing_glyphs(gesture_mode.panel);
    gesture_problems += panel_test::texts_that_do_not_fit(gesture_mode.panel);
    QVERIFY2(gesture_problems.isEmpty(), qPrintable(gesture_problems.join('\n')));
    QVERIFY(!panel_test::save_picture(gesture_mode.panel, "gesture_gesture_mode").isEmpty());
  }
};

// The test class is defined in this .cpp file, so the moc output has to be included after it;
// without that include the class's meta-object code would be missing at link time.
SUITE_QTEST_MAIN(frm_main_gesture_test)
#include "frm_main_gesture_test.moc"
