// The image-parameter panel through its form as a user meets it, on the real view model over the
// fake device manager: the form's names, texts and looks, a new panel's state, loading a control
// list, slider keys, drags and the wheel, the colour temperature, the auto boxes with their
// write-back, restore defaults, the extension-unit rows and the camera's answers. Screenshots
// go to artifacts/panel_image_params_tests.
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QTest>

#include "frm_main_setting.h"
#include "input_events.h"
#include "panel_environment.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "visible_text_check.h"

namespace {

using code_e = hal::uvc_control_code_e;

// Builds one list entry with a step of 1 and manual mode allowed, so entries differ only in range,
// default, current value and the two automatic flags. Leaving the flags out gives a purely manual
// control.
hal::uvc_control_info_s control(code_e code, int min, int max, int default_value, int current,
                                bool auto_capable = false, bool auto_on = false) {
  hal::uvc_control_info_s info;
  info.code = code;
  info.supported = true;
  info.min = min;
  info.max = max;
  info.step = 1;
  info.default_value = default_value;
  info.current = current;
  info.auto_capable = auto_capable;
  info.manual_capable = true;
  info.auto_on = auto_on;
  return info;
}

// A camera's list as the device manager reads it, every image control present.
QList<hal::uvc_control_info_s> full_list() {
  // The order matters, because restoring defaults is expected to send its commands in this
  // sequence. White balance and exposure start in automatic mode, while focus can do automatic but
  // starts manual, so after loading only the focus slider shows among the three. Contrast is 40
  // against a default of 50, which lets a test tell a loaded value from a restored one.
  return {control(code_e::brightness, 0, 100, 50, 50),
          control(code_e::contrast, 0, 100, 50, 40),
          control(code_e::hue, -180, 180, 0, 10),
          control(code_e::saturation, 0, 100, 64, 60),
          control(code_e::sharpness, 0, 7, 3, 2),
          control(code_e::white_balance, 2800, 6500, 4600, 5000, true, true),
          control(code_e::gain, 0, 100, 0, 32),
          control(code_e::exposure, -13, -1, -6, -5, true, true),
          control(code_e::focus, 0, 1023, 0, 300, true, false)};
}

// Sets every capability byte to 1, so all the extension-unit rows count as both readable and
// writable.
hal::xu_capabilities_s all_capabilities() {
  hal::xu_capabilities_s caps;
  caps.bytes.fill(1);
  return caps;
}

// Writes the text that the fake device manager records for a set command, with the control code as
// its integer value. Tests compare these strings, so both the order and the arguments of the calls
// are checked.
QString set_call(code_e code, int value, bool auto_mode) {
  return QStringLiteral("set_uvc_control_async(%1,%2,%3)")
      .arg(static_cast<int>(code))
      .arg(value)
      .arg(auto_mode ? "true" : "false");
}

QString query_call(code_e code) { return QStringLiteral("query_uvc_control_async(%1)").arg(static_cast<int>(code)); }

// A click where a user points: on the deepest widget under `pos` of `widget`, which passes what
// it does not take on to its parents.
void click(QWidget *widget, QPoint pos = QPoint(-1, -1)) {
  // The point (-1, -1) stands for "no position given" and is replaced by the centre of the widget.
  if (pos == QPoint(-1, -1)) pos = widget->rect().center();
  // With no child under the point, the click goes to the widget itself, as for a plain button.
  QWidget *target = widget->childAt(pos);
  if (!target) target = widget;
  // The position has to be in the target's own coordinates, hence the mapping from the outer
  // widget.
  QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(widget, pos));
}

// The panel inside a scrolling column of the main window's width.
struct column_fixture {
  // Puts a new panel, not yet given a list, in a shown window. Passing false leaves the panel
  // without a view model while the fake camera still exists, so a test can check that nothing
  // reached it.
  explicit column_fixture(bool with_view_model = true) {
    panel = new frm_main_setting;
    if (with_view_model) panel->set_view_model(camera.model.get());
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the panel here, so the fixture never deletes it.
    area.setWidget(panel);
    // The height is less than the opened panel needs, which gives the vertical scroll bar a range
    // for the wheel test.
    area.resize(378, 480);
    area.show();
    // A widget reports keyboard focus only inside the active window.
    area.activateWindow();
  }
  // Looks a widget up by its object name, with QWidget as the type when none is given. Callers use
  // the result unchecked, so the name must exist in the form; the warning names the one that does
  // not.
  template <typename T = QWidget>
  T *find(const char *name) const {
    T *widget = panel->findChild<T *>(QString::fromLatin1(name));
    if (!widget) qWarning("no widget %s", name);
    return widget;
  }
  QSlider *slider(const char *name) const { return find<QSlider>(name); }
  QString label(const char *name) const { return find<QLabel>(name)->text(); }
  // Asks whether the widget would show if the panel itself did, so neither the scroll position nor
  // the state of the window affects the answer.
  bool shown(const char *name) const { return find(name)->isVisibleTo(panel); }
  // Opens the panel body and the named sections by clicking their headers.
  void open(std::initializer_list<const char *> sections = {}) {
    // A header click toggles, so the body is clicked only while it is closed. The section headers
    // are clicked unconditionally, so naming a section that is already open would close it.
    if (!shown("widget")) click(find("btnImgParam"));
    for (const char *section : sections) click(find(section));
  }
  // Lets the column lay the panel out at its own height (the layouts' requests are posted).
  void settle() {
    // After a click no event loop has run yet, so the posted layout work is dispatched by hand
    // before sizes are measured or a picture is taken.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  // Hands over the list and then drops the calls this caused, such as the extension-unit queries,
  // so the next take_calls() holds only what the test itself triggers.
  void load(const QList<hal::uvc_control_info_s> &list) {
    panel->set_controls(list);
    camera.take_calls();
  }

  // Members are destroyed in reverse order, so the scroll area and the panel in it go before the
  // camera whose view model the panel points to. Keep the camera declared first.
  panel_test::fake_camera camera;
  QScrollArea area;
  frm_main_setting *panel = nullptr;
};

}  // namespace

// Tests build their own panels, so no test relies on widget state left by another. Only the
// application-wide setup of initTestCase is shared.
class frm_main_setting_test : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the tests, and a failure here stops all of them. The resources must be
  // registered before a panel is built, because its style sheets name pictures under
  // ":/resources".
  void initTestCase() {
    register_application_resources();
    panel_test::use_fresh_settings_folder();
    // The form's texts are Chinese, so the glyph and fit checks need a font that has these
    // characters.
    QVERIFY2(panel_test::use_cjk_application_font(), "the CJK font is not installed");
  }

  void the_form_has_the_names_texts_and_sizes_of_its_contract() {
    frm_main_setting panel;
    QCOMPARE(panel.windowTitle(), QString("Form"));
    // The method count includes inherited methods and the offset is the number inherited, so
    // equality means the form declares no signals, slots or invokable methods of its own. The next
    // line does the same for properties.
    QCOMPARE(frm_main_setting::staticMetaObject.methodCount(), frm_main_setting::staticMetaObject.methodOffset());
    QCOMPARE(frm_main_setting::staticMetaObject.propertyCount(), frm_main_setting::staticMetaObject.propertyOffset());
    // The last six entries are value labels as they stand before any list is loaded; a list
    // replaces them, for example "5600K" with "5000K".
    const std::pair<const char *, const char *> texts[] = {{"lblAutoFocus", "自动对焦"},
                                                           {"lblManualFocus", "手动对焦"},
                                                           {"lblAutoExposure", "自动曝光"},
                                                           {"lblExposureMode", "曝光模式"},
                                                           {"lblExposureComp", "曝光补偿"},
                                                           {"lblISO", "增益"},
                                                           {"lblAutoWB", "自动白平衡"},
                                                           {"lblColorTemp", "白平衡"},
                                                           {"lblBrightness", "图像亮度"},
                                                           {"lblContrast", "对比度"},
                                                           {"lblSaturation", "饱和度"},
                                                           {"lblSharpness", "锐度"},
                                                           {"lblHue", "色调"},
                                                           {"lblManualFocusVal", "0"},
                                                           {"lblExposureCompVal", "0"},
                                                           {"lblISOVal", "100"},
                                                           {"lblColorTempVal", "5600K"},
                                                           {"lblBrightnessVal", "50"},
                                                           {"lblHueVal", "0"}};
    for (const auto &[name, text] : texts) {
      auto *label = panel.findChild<QLabel *>(name);
      // Checked before the text is read, so a missing label fails with its name instead of
      // crashing on a null pointer.
      QVERIFY2(label, name);
      QCOMPARE(label->text(), QString::fromUtf8(text));
    }
    QCOMPARE(panel.findChild<QPushButton *>("btnXuExposureGlobal")->text(), QString("全局"));
    QCOMPARE(panel.findChild<QPushButton *>("btnXuExposureFace")->text(), QString("人脸"));
    for (const char *name : {"btnImgParam", "btnXuHdr", "btnXuBeauty", "btnFocus", "btnExposure", "btnWhiteBalance",
                             "btnImageParams", "btnXuPortraitScreen", "btnResetSettings"}) {
      auto *button = panel.findChild<QPushButton *>(name);
      QVERIFY2(button, name);
      QVERIFY2(button->text().isEmpty(), name);
    }
    QCOMPARE(panel.findChild<QPushButton *>("btnImgParam")->maximumHeight(), 50);
    QCOMPARE(panel.findChild<QPushButton *>("btnXuHdr")->maximumHeight(), 36);
    QCOMPARE(panel.findChild<QPushButton *>("btnXuBeauty")->minimumHeight(), 36);
    QCOMPARE(panel.findChild<QLabel *>("lblManualFocus")->minimumWidth(), 60);
    QCOMPARE(panel.findChild<QLabel *>("lblBrightness")->minimumWidth(), 70);
    QCOMPARE(panel.findChild<QLabel *>("lblBrightnessVal")->minimumWidth(), 44);
    // Nine wheel-guarded sliders with the form's ranges.
    const auto sliders = panel.findChildren<QSlider *>();
    QCOMPARE(sliders.size(), 9);
    // The class name comes from the meta object, so a plain QSlider put in the form would answer
    // "QSlider" and fail.
    for (QSlider *slider : sliders) QCOMPARE(slider->metaObject()->className(), "focus_slider");
    // These ranges hold only until a list arrives: with the list used in this suite, exposure goes
    // from a minimum of -9 to -13 and hue from -50 to -180.
    QCOMPARE(panel.findChild<QSlider *>("sliderExposureComp")->minimum(), -9);
    QCOMPARE(panel.findChild<QSlider *>("sliderColorTemp")->maximum(), 7500);
    QCOMPARE(panel.findChild<QSlider *>("sliderHue")->minimum(), -50);
    // Looks.
    QCOMPARE(panel.findChild<QCheckBox *>("chkAutoFocus")->styleSheet(),
             QString("QCheckBox::indicator { width: 36px; height: 20px; }QCheckBox::indicator:unchecked { image: "
                     "url(:/resources/control/chk_off.png); }QCheckBox::indicator:checked { image: "
                     "url(:/resources/control/chk_on.png); }"));
    // The whole sheet is compared, so even a changed space or rule order fails. The sliders
    // further down are checked by fragments instead.
    QCOMPARE(panel.findChild<QPushButton *>("btnImgParam")->styleSheet(),
             QString("QPushButton { background-color: #1A1D23; border: none; color: #FFFFFF; font-size: 13px; "
                     "padding: 4px 12px; border-radius: 4px; }QPushButton:hover { background-color: #3A3D43; "
                     "}QPushButton:pressed { background-color: #0E1013; }QPushButton:disabled { color: #555555; }"));
    QVERIFY(panel.findChild<QPushButton *>("btnFocus")->styleSheet().contains("border-bottom: 1px solid #000000;"));
    QVERIFY(!panel.findChild<QPushButton *>("btnFocus")->styleSheet().contains("border: none"));
    QCOMPARE(panel.findChild<QLabel *>("lblBrightness")->styleSheet(),
             QString(" background: transparent; color: #a1a1a1; font-size: 13px;"));
    // The numbers belong together: a 4px groove with a -5px margin on both sides gives a handle 4
    // + 10 = 14px high, and with a width of 14px and a radius of 7px it is round. Other tests find
    // the handle by this width of 14.
    const QString slider_look = panel.findChild<QSlider *>("sliderHue")->styleSheet();
    for (const char *part :
         {"height: 4px", "#1A1A1A", "#dc2626", "width: 14px", "margin: -5px 0", "border-radius: 7px"})
      QVERIFY2(slider_look.contains(part), part);
    auto *orientation = panel.findChild<QPushButton *>("btnScreenAuto");
    QCOMPARE(orientation->size(), QSize(40, 24));
    QCOMPARE(orientation->iconSize(), QSize(14, 14));
    QCOMPARE(orientation->toolTip(), QString("自动模式"));
    QCOMPARE(panel.findChild<QPushButton *>("btnScreenHorizontal")->toolTip(), QString("横屏模式"));
    QCOMPARE(panel.findChild<QPushButton *>("btnScreenVertical")->toolTip(), QString("竖屏模式"));
  }

  void a_new_panel_shows_its_header_only_with_the_documented_defaults() {
    column_fixture column;
    QVERIFY(column.shown("btnImgParam"));
    QVERIFY(!column.shown("widget"));
    // Every section is opened first, so a row that is still hidden is hidden for its own reason
    // and not because its section is closed.
    column.open({"btnFocus", "btnExposure", "btnWhiteBalance", "btnImageParams"});
    // The three manual rows are hidden because automatic white balance and exposure start checked.
    // Hue waits for a list that names it, and the extension-unit rows wait for the capabilities.
    for (const char *hidden : {"btnXuHdr", "btnXuBeauty", "btnXuPortraitScreen", "wgtHue", "sliderColorTemp",
                               "sliderExposureComp", "sliderISO"})
      QVERIFY2(!column.shown(hidden), hidden);
    // The exposure mode row is visible at first even though no capabilities have been applied;
    // applying a set without its bytes hides it.
    for (const char *visible : {"sliderManualFocus", "wgtExposureMode", "sliderBrightness", "btnResetSettings"})
      QVERIFY2(column.shown(visible), visible);
    QVERIFY(column.find<QCheckBox>("chkAutoExposure")->isChecked());
    QVERIFY(column.find<QCheckBox>("chkAutoWB")->isChecked());
    QVERIFY(!column.find<QCheckBox>("chkAutoFocus")->isChecked());
    QVERIFY(!column.find<QCheckBox>("hdr_switch")->isChecked());
    QVERIFY(!column.find<QCheckBox>("camera_beauty_switch")->isChecked());
    QVERIFY(column.find<QPushButton>("btnXuExposureGlobal")->isChecked());
    QVERIFY(column.find<QPushButton>("btnScreenAuto")->isChecked());
    // Before the first list a slider only moves its label.
    QSlider *brightness = column.slider("sliderBrightness");
    // The handle sits in the middle because the slider starts at 50 of 0 to 100, so the click
    // gives focus without moving it. One key step then leads to 51.
    click(brightness,
          QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(14, 14), brightness->rect()).center());
    QTest::keyClick(brightness, Qt::Key_Right);
    QCOMPARE(column.label("lblBrightnessVal"), QString("51"));
    QVERIFY(column.camera.take_calls().isEmpty());
  }

  void the_headers_open_and_close_the_body_and_each_section_on_its_own() {
    column_fixture column;
    click(column.find("btnImgParam"));
    QVERIFY(column.shown("widget"));
    click(column.find("btnExposure"));
    QVERIFY(column.shown("widgeExposure"));
    QVERIFY(!column.shown("widgeFocus"));
    // Sections are not exclusive: focus opens while exposure is still open, and the second click
    // on exposure closes that section alone.
    click(column.find("btnFocus"));
    click(column.find("btnExposure"));
    QVERIFY(column.shown("widgeFocus"));
    QVERIFY(!column.shown("widgeExposure"));
    click(column.find("btnImgParam"));
    QVERIFY(!column.shown("widget"));
  }

  void loading_a_list_fills_the_rows_and_sends_nothing() {
    column_fixture column;
    // Must be set before the list is handed over, because set_controls() is also the moment the
    // panel applies the capabilities.
    column.camera.manager->capabilities = all_capabilities();
    // Called directly and not through load(), which would throw away the queries checked at the
    // end.
    column.panel->set_controls(full_list());
    column.open({"btnFocus", "btnExposure", "btnWhiteBalance", "btnImageParams"});
    QCOMPARE(column.slider("sliderContrast")->value(), 40);
    QCOMPARE(column.label("lblContrastVal"), QString("40"));
    QCOMPARE(column.slider("sliderSharpness")->maximum(), 7);
    QCOMPARE(column.slider("sliderManualFocus")->value(), 300);
    QCOMPARE(column.slider("sliderISO")->value(), 32);
    // White balance is automatic here, so its row is hidden, but label and value are filled all
    // the same and are right when the row appears.
    QCOMPARE(column.label("lblColorTempVal"), QString("5000K"));
    QVERIFY(column.shown("wgtHue"));
    QCOMPARE(column.slider("sliderHue")->minimum(), -180);
    QVERIFY(column.find<QCheckBox>("chkAutoWB")->isChecked());
    QVERIFY(!column.shown("sliderColorTemp"));
    QVERIFY(column.find<QCheckBox>("chkAutoExposure")->isChecked());
    QVERIFY(column.shown("sliderManualFocus"));
    // Only the queries of the extension-unit rows go out.
    QCOMPARE(column.camera.take_calls(), QStringList({"query_xu_toggle_async(6)", "query_xu_toggle_async(5)",
                                                      "query_xu_toggle_async(4)", "query_portrait_screen_async()"}));
  }

  void a_list_without_a_control_keeps_that_row_and_its_slider_still_sends() {
    column_fixture column;
    column.load(full_list());
    QList<hal::uvc_control_info_s> partial = full_list();
    // Leaves out two controls with different outcomes: contrast has a row that is always part of
    // its section, while the hue row appears only once a list has named it.
    partial.removeIf(
        [](const hal::uvc_control_info_s &c) { return c.code == code_e::contrast || c.code == code_e::hue; });
    column.load(partial);
    column.open({"btnImageParams"});
    QSlider *contrast = column.slider("sliderContrast");
    // The 40 comes from the first list; the second one has no contrast entry and so does not touch
    // the row.
    QCOMPARE(contrast->value(), 40);
    QVERIFY(column.shown("sliderContrast"));
    QVERIFY(column.shown("wgtHue"));  // an earlier list named hue
    contrast->setFocus();
    QTest::keyClick(contrast, Qt::Key_Left);
    // One step down from 40 gives 39, sent although the current list has no such control.
    QCOMPARE(column.camera.take_calls(), QStringList{set_call(code_e::contrast, 39, false)});

    // A second panel gets the partial list first, which shows that the visible hue row above was
    // due to the earlier list.
    column_fixture fresh;
    fresh.load(partial);
    fresh.open({"btnImageParams"});
    QVERIFY(!fresh.shown("wgtHue"));
  }

  void right_arrow_on_a_focused_slider_sends_one_manual_command_per_step() {
    column_fixture column;
    column.load(full_list());
    column.open({"btnImageParams"});
    // Without an active window the focus check below could not succeed.
    QVERIFY(QTest::qWaitForWindowActive(&column.area));
    QSlider *brightness = column.slider("sliderBrightness");
    // A click on the handle gives the slider focus and leaves the value.
    const QRect handle = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(14, 14), brightness->rect());
    // The centre is the handle only because brightness is loaded as 50 of 0 to 100; a click on the
    // groove could move the value.
    click(brightness, handle.center());
    QVERIFY(brightness->hasFocus());
    QCOMPARE(brightness->value(), 50);
    // Clears the record, so that only the three key presses are counted.
    column.camera.take_calls();
    for (int i = 0; i < 3; ++i) QTest::keyClick(brightness, Qt::Key_Right);
    QCOMPARE(column.camera.take_calls(),
             QStringList({set_call(code_e::brightness, 51, false), set_call(code_e::brightness, 52, false),
                          set_call(code_e::brightness, 53, false)}));
    QCOMPARE(column.label("lblBrightnessVal"), QString("53"));
  }

  void a_drag_sends_one_command_for_every_value_the_slider_reports() {
    column_fixture column;
    column.load(full_list());
    column.open({"btnImageParams"});
    QSlider *saturation = column.slider("sliderSaturation");
    // Records what the slider reports during the drag, to be matched one by one with the commands
    // sent.
    QSignalSpy values(saturation, &QSlider::valueChanged);
    // Only the vertical middle of this rectangle is used; the horizontal position is worked out
    // from the value.
    const QPoint start =
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(14, 14), QRect(QPoint(0, 0), saturation->size()))
            .center();
    // The handle's left edge travels over the width minus its own 14 pixels, and adding 7 gives
    // its centre. With a width of 214, the value 60 of 100 lies at 120, so the press lands at 127.
    const int handle_x = QStyle::sliderPositionFromValue(0, 100, 60, saturation->width() - 14) + 7;
    QPoint at(handle_x, start.y());
    QTest::mousePress(saturation, Qt::LeftButton, {}, at);
    for (int step = 0; step < 5; ++step) {
      // Each move is 9 pixels, 45 in all, which always leads to the right and so above the
      // starting value of 60.
      at += QPoint(9, 0);
      QTest::mouseMove(saturation, at);
    }
    QTest::mouseRelease(saturation, Qt::LeftButton, {}, at);
    // The exact number of changes depends on the slider's width, so only a lower bound is
    // demanded. Together with the equal counts below it rules out a test that passes with no
    // commands at all.
    QVERIFY(values.count() >= 3);
    const QStringList calls = column.camera.take_calls();
    QCOMPARE(calls.size(), values.count());
    // Compares in order as well as in value, so a merged, repeated or swapped command fails.
    for (int i = 0; i < values.count(); ++i)
      QCOMPARE(calls.at(i), set_call(code_e::saturation, values.at(i).at(0).toInt(), false));
    QVERIFY(saturation->value() > 60);
  }

  void the_colour_temperature_label_shows_kelvin_and_the_camera_gets_the_value() {
    column_fixture column;
    QList<hal::uvc_control_info_s> list = full_list();
    for (auto &entry : list) {
      if (entry.code == code_e::white_balance) {
        // Starting one below 4600 and in manual mode makes the row visible and lets a single key
        // step reach a round number.
        entry.current = 4599;
        entry.auto_on = false;
      }
    }
    column.load(list);
    column.open({"btnWhiteBalance"});
    QVERIFY(column.shown("sliderColorTemp"));
    QSlider *temperature = column.slider("sliderColorTemp");
    temperature->setFocus();
    QTest::keyClick(temperature, Qt::Key_Right);
    QCOMPARE(column.label("lblColorTempVal"), QString("4600K"));
    QCOMPARE(column.camera.take_calls(), QStringList{set_call(code_e::white_balance, 4600, false)});
    // Back to automatic: the row hides and the camera gets the cached value in automatic mode.
    click(column.find("chkAutoWB"));
    QVERIFY(!column.shown("sliderColorTemp"));
    // The value sent is 4599, from the list, and not the 4600 the slider just sent: moving a
    // slider does not change the cached value.
    QCOMPARE(column.camera.take_calls(), QStringList{set_call(code_e::white_balance, 4599, true)});
  }

  void leaving_auto_exposure_reads_exposure_and_gain_and_writes_them_back_as_manual() {
    column_fixture column;
    column.load(full_list());
    column.open({"btnExposure"});
    click(column.find("chkAutoExposure"));
    for (const char *row :
         {"lblExposureComp", "sliderExposureComp", "lblExposureCompVal", "lblISO", "sliderISO", "lblISOVal"})
      QVERIFY2(column.shown(row), row);
    // The exposure mode row and the manual rows take turns: one is shown in automatic mode, the
    // other in manual mode.
    QVERIFY(!column.shown("wgtExposureMode"));
    // Unchecking sends no value yet. The list may be out of date after automatic mode, so the
    // camera is asked first for what it is using now.
    QCOMPARE(column.camera.take_calls(), QStringList({query_call(code_e::exposure), query_call(code_e::gain)}));

    // The answers arrive later: shown without echo, then written back once as manual values.
    emit column.camera.manager->control_value_updated(code_e::exposure, -3);
    emit column.camera.manager->control_value_updated(code_e::gain, 44);
    QCOMPARE(column.slider("sliderExposureComp")->value(), -3);
    QCOMPARE(column.label("lblISOVal"), QString("44"));
    // One command per control shows that moving the sliders to -3 and 44 did not itself send
    // anything; these two are the write-backs.
    QCOMPARE(column.camera.take_calls(),
             QStringList({set_call(code_e::exposure, -3, false), set_call(code_e::gain, 44, false)}));
    // The write-back for gain was used up by the first answer, so a later report is not sent back
    // to the camera.
    emit column.camera.manager->control_value_updated(code_e::gain, 45);
    QVERIFY(column.camera.take_calls().isEmpty());

    // Checking it again: exposure in automatic mode at the reported value; gain is left alone.
    click(column.find("chkAutoExposure"));
    QVERIFY(column.shown("wgtExposureMode"));
    QVERIFY(!column.shown("sliderISO"));
    // Here -3 is the value the camera reported, which has replaced the -5 of the list in the
    // cache.
    QCOMPARE(column.camera.take_calls(), QStringList{set_call(code_e::exposure, -3, true)});
  }

  void auto_focus_without_a_focus_entry_sends_the_slider_position() {
    column_fixture column;
    QList<hal::uvc_control_info_s> list = full_list();
    // Without this entry there is no cached focus value to send, which forces the fallback to the
    // slider.
    list.removeIf([](const hal::uvc_control_info_s &c) { return c.code == code_e::focus; });
    column.load(list);
    column.open({"btnFocus"});
    QSlider *focus = column.slider("sliderManualFocus");
    focus->setFocus();
    // Moves the slider to its maximum, a position clearly different from where it started, so the
    // command below can only carry the slider's own value.
    QTest::keyClick(focus, Qt::Key_End);
    column.camera.take_calls();
    click(column.find("chkAutoFocus"));
    QVERIFY(!column.shown("sliderManualFocus"));
    QCOMPARE(column.camera.take_calls(), QStringList{set_call(code_e::focus, focus->maximum(), true)});
    // Unchecking reads focus for the write-back.
    click(column.find("chkAutoFocus"));
    QVERIFY(column.shown("sliderManualFocus"));
    // Only focus is read, unlike exposure, where gain is queried along with it.
    QCOMPARE(column.camera.take_calls(), QStringList{query_call(code_e::focus)});
  }

  void a_reported_value_of_a_quality_control_is_cached_but_not_shown() {
    column_fixture column;
    column.load(full_list());
    // Exposure and gain reports move their sliders, but this one leaves slider and label at 50 and
    // causes no command.
    emit column.camera.manager->control_value_updated(code_e::brightness, 70);
    QCOMPARE(column.slider("sliderBrightness")->value(), 50);
    QCOMPARE(column.label("lblBrightnessVal"), QString("50"));
    QVERIFY(column.camera.take_calls().isEmpty());
  }

  void restore_defaults_sends_each_listed_control_and_reloads_its_row() {
    column_fixture column;
    column.load(full_list());
    column.open({"btnFocus", "btnImageParams"});
    QVERIFY(column.shown("sliderManualFocus"));
    click(column.find("btnResetSettings"));
    // Each control gets its default, with automatic mode on for those that can do it. Focus was
    // manual at 300 and is sent as 0 in automatic mode, which is why its box is checked and its
    // slider hidden below. One call per control also shows that reloading the rows sends nothing
    // more.
    QCOMPARE(column.camera.take_calls(),
             QStringList({set_call(code_e::brightness, 50, false), set_call(code_e::contrast, 50, false),
                          set_call(code_e::hue, 0, false), set_call(code_e::saturation, 64, false),
                          set_call(code_e::sharpness, 3, false), set_call(code_e::white_balance, 4600, true),
                          set_call(code_e::gain, 0, false), set_call(code_e::exposure, -6, true),
                          set_call(code_e::focus, 0, true)}));
    QCOMPARE(column.slider("sliderContrast")->value(), 50);
    QCOMPARE(column.label("lblColorTempVal"), QString("4600K"));
    QVERIFY(column.find<QCheckBox>("chkAutoFocus")->isChecked());
    QVERIFY(!column.shown("sliderManualFocus"));
    // The panel is ready again: the next move is sent.
    column.slider("sliderContrast")->setFocus();
    QTest::keyClick(column.slider("sliderContrast"), Qt::Key_Right);
    // The step starts from the restored 50, so 51 is sent and not 41.
    QCOMPARE(column.camera.take_calls(), QStringList{set_call(code_e::contrast, 51, false)});
  }

  void an_empty_list_changes_nothing_and_restore_then_does_nothing() {
    column_fixture column;
    column.load(full_list());
    column.load({});
    column.open({"btnImageParams"});
    // The row keeps the 40 of the earlier list, yet the empty list has replaced that list as the
    // source for restoring, so the click below has nothing to send.
    QCOMPARE(column.slider("sliderContrast")->value(), 40);
    click(column.find("btnResetSettings"));
    QVERIFY(column.camera.take_calls().isEmpty());
  }

  void the_extension_unit_rows_follow_the_capability_bytes() {
    // One row of the table: which capability bytes are set, which rows must then be visible and
    // which queries must go out.
    struct case_s {
      const char *name;
      QList<int> bytes;
      QStringList visible;
      QStringList queries;
    };
    // Bytes come in pairs, readable then writable, and either one shows the row. The three toggles
    // are queried only when readable: byte 12 shows HDR and queries it, byte 13 only shows it.
    // Orientation is queried in both cases.
    const QList<case_s> cases = {
        {"none", {}, {}, {}},
        {"hdr readable", {12}, {"btnXuHdr"}, {"query_xu_toggle_async(6)"}},
        {"hdr writable", {13}, {"btnXuHdr"}, {}},
        {"beauty readable", {10}, {"btnXuBeauty"}, {"query_xu_toggle_async(5)"}},
        {"beauty writable", {11}, {"btnXuBeauty"}, {}},
        {"face exposure readable", {8}, {"wgtExposureMode"}, {"query_xu_toggle_async(4)"}},
        {"face exposure writable", {9}, {"wgtExposureMode"}, {}},
        {"orientation readable", {14}, {"btnXuPortraitScreen"}, {"query_portrait_screen_async()"}},
        {"orientation writable", {15}, {"btnXuPortraitScreen"}, {"query_portrait_screen_async()"}},
    };
    for (const case_s &c : cases) {
      // A new panel for each case, so that no row shown or call recorded by the case before
      // carries over.
      column_fixture column;
      // The exposure mode row lies inside this section and would count as hidden if it were
      // closed.
      column.open({"btnExposure"});
      hal::xu_capabilities_s caps;
      for (int byte : c.bytes) caps.bytes[byte] = 1;
      column.camera.manager->capabilities = caps;
      // An empty list is enough to apply the capabilities, and it adds no control values to the
      // picture.
      column.panel->set_controls({});
      // All four rows are compared in both directions, so a row the case does not name must be
      // hidden.
      for (const char *row : {"btnXuHdr", "btnXuBeauty", "wgtExposureMode", "btnXuPortraitScreen"})
        QVERIFY2(column.shown(row) == c.visible.contains(row), qPrintable(QString(c.name) + ": " + row));
      QVERIFY2(column.camera.take_calls() == c.queries, c.name);
    }
  }

  void camera_answers_set_the_switches_without_sending_them_back() {
    column_fixture column;
    column.camera.manager->capabilities = all_capabilities();
    column.load(full_list());
    column.open();
    camera_view_model &model = *column.camera.model;
    // This answer starts at the device manager and passes through the view model; the next three
    // are raised on the view model directly.
    emit column.camera.manager->xu_toggle_state_queried(hal::xu_feature_id_e::hdr, true);
    model.emit_xu_toggle_state_changed(hal::xu_feature_id_e::beauty, true);
    model.emit_xu_toggle_state_changed(hal::xu_feature_id_e::face_ae, true);
    // Comes last and with false, so a handler that ignored the feature would switch one of the
    // others off again.
    model.emit_xu_toggle_state_changed(hal::xu_feature_id_e::ai, false);
    QVERIFY(column.find<QCheckBox>("hdr_switch")->isChecked());
    QVERIFY(column.find<QCheckBox>("camera_beauty_switch")->isChecked());
    QVERIFY(column.find<QPushButton>("btnXuExposureFace")->isChecked());
    QVERIFY(!column.find<QPushButton>("btnXuExposureGlobal")->isChecked());
    emit column.camera.manager->xu_portrait_screen_queried(hal::portrait_screen_mode_e::portrait_2);
    QVERIFY(column.find<QPushButton>("btnScreenVertical")->isChecked());
    // A mode matching none of the three buttons must leave the last selection in place.
    column.panel->apply_portrait_screen_mode(static_cast<hal::portrait_screen_mode_e>(7));
    QVERIFY(column.find<QPushButton>("btnScreenVertical")->isChecked());
    QVERIFY(column.camera.take_calls().isEmpty());
  }

  void the_switches_and_segments_send_what_the_user_chose() {
    column_fixture column;
    column.camera.manager->capabilities = all_capabilities();
    column.load(full_list());
    column.open({"btnExposure"});
    click(column.find("hdr_switch"));
    click(column.find("camera_beauty_switch"));
    click(column.find("btnXuExposureFace"));
    click(column.find("btnScreenHorizontal"));
    // The order follows the clicks: HDR is 6, beauty 5 and face exposure 4, while horizontal
    // orientation is sent as mode 1.
    QCOMPARE(column.camera.take_calls(), QStringList({"set_xu_toggle_async(6,true)", "set_xu_toggle_async(5,true)",
                                                      "set_xu_toggle_async(4,true)", "set_portrait_screen_async(1)"}));
    // The two segments are a single toggle: choosing global sends the face exposure feature with
    // false.
    click(column.find("btnXuExposureGlobal"));
    QCOMPARE(column.camera.take_calls(), QStringList{"set_xu_toggle_async(4,false)"});
  }

  void before_the_first_list_the_exposure_mode_sends_nothing_but_orientation_does() {
    column_fixture column;
    column.camera.manager->capabilities = all_capabilities();
    // Applies the capabilities without going through set_controls(), so the rows are shown while
    // the panel has still never had a list.
    column.panel->apply_capabilities(all_capabilities());
    column.open({"btnExposure"});
    // Drops whatever applying the capabilities sent, such as state queries.
    column.camera.take_calls();
    click(column.find("btnXuExposureFace"));
    QVERIFY(column.camera.take_calls().isEmpty());
    click(column.find("btnScreenVertical"));
    QCOMPARE(column.camera.take_calls(), QStringList{"set_portrait_screen_async(2)"});
  }

  void the_wheel_scrolls_the_column_until_a_slider_is_clicked() {
    column_fixture column;
    column.load(full_list());
    column.open({"btnFocus", "btnExposure", "btnWhiteBalance", "btnImageParams"});
    QVERIFY(QTest::qWaitForWindowActive(&column.area));
    // Puts the focus on a header, so that the slider is certain not to have it when the wheel
    // turns.
    column.find("btnImgParam")->setFocus();
    QSlider *focus = column.slider("sliderManualFocus");
    const int before = focus->value();
    QVERIFY(panel_test::turn_wheel(focus, -1));
    QCOMPARE(focus->value(), before);
    // The slider passed the wheel on, and the scroll area around it moved down.
    QVERIFY(column.area.verticalScrollBar()->value() > 0);
    QVERIFY(column.camera.take_calls().isEmpty());

    // The turn above may have scrolled the slider out of view, so it is brought back before it is
    // clicked.
    column.area.ensureWidgetVisible(focus);
    // Focus stands at 300 of 1023, away from the middle, so the handle's place has to be
    // calculated from the value; its 14 pixels are taken off the width first.
    const QRect handle(QStyle::sliderPositionFromValue(focus->minimum(), focus->maximum(), before, focus->width() - 14),
                       0, 14, focus->height());
    click(focus, handle.center());
    QVERIFY(focus->hasFocus());
    QCOMPARE(focus->value(), before);
    column.camera.take_calls();
    const int scrolled = column.area.verticalScrollBar()->value();
    panel_test::turn_wheel(focus, 1);
    QVERIFY(focus->value() != before);
    // A focused slider keeps the wheel for itself, so the column must not move along with it.
    QCOMPARE(column.area.verticalScrollBar()->value(), scrolled);
    // How far one turn goes is left open, but it must lead to a single command with the final
    // value.
    QCOMPARE(column.camera.take_calls(), QStringList{set_call(code_e::focus, focus->value(), false)});
  }

  void controls_are_read_only_from_the_view_models_copies() {
    column_fixture column;
    // Filled before the view model is asked for its list below, so the panel gets real entries.
    column.camera.manager->controls = full_list();
    column.camera.manager->capabilities = all_capabilities();
    // As the main window hands them over: the view model's copy of the list.
    column.panel->set_controls(column.camera.model->uvc_controls());
    column.open({"btnFocus", "btnExposure", "btnWhiteBalance", "btnImageParams"});
    click(column.find("chkAutoExposure"));
    emit column.camera.manager->control_value_updated(code_e::exposure, -4);
    // Restoring turns automatic focus on, so the next click switches it off and takes the path
    // that reads focus back.
    click(column.find("btnResetSettings"));
    click(column.find("chkAutoFocus"));
    // Makes sure the log did record something; otherwise the two checks for absent calls would
    // prove nothing.
    QVERIFY(!column.camera.manager->calls.isEmpty());
    QVERIFY(column.camera.manager->calls_of("uvc_control()").isEmpty());
    QVERIFY(column.camera.manager->calls_of("refresh_uvc_controls").isEmpty());
  }

  void without_a_view_model_nothing_is_sent_and_nothing_breaks() {
    // The fake camera exists but is not connected to the panel, so its log must stay empty to the
    // end.
    column_fixture column(false);
    column.panel->set_controls(full_list());
    column.open({"btnExposure", "btnImageParams"});
    click(column.find("chkAutoExposure"));
    click(column.find("btnResetSettings"));
    column.slider("sliderBrightness")->setFocus();
    QTest::keyClick(column.slider("sliderBrightness"), Qt::Key_Right);
    // Brightness is 50 both as current and as default value, so one step gives 51 whether or not
    // the restore click reloaded the row.
    QCOMPARE(column.label("lblBrightnessVal"), QString("51"));
    QVERIFY(column.camera.manager->calls.isEmpty());
  }

  void every_visible_text_has_its_glyphs_and_fits_and_a_picture_is_saved() {
    column_fixture column;
    column.camera.manager->capabilities = all_capabilities();
    column.load(full_list());
    column.open({"btnFocus", "btnExposure", "btnWhiteBalance", "btnImageParams"});
    // Switches to manual exposure, so the exposure and gain rows are among the visible texts that
    // are checked.
    click(column.find("chkAutoExposure"));
    QVERIFY(QTest::qWaitForWindowExposed(&column.area));
    column.settle();
    const QStringList missing = panel_test::texts_with_missing_glyphs(column.panel);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
    const QStringList cut = panel_test::texts_that_do_not_fit(column.panel);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    QVERIFY(!panel_test::save_picture(column.panel, "image_params_open").isEmpty());
    click(column.find("chkAutoExposure"));
    // The click swapped rows, so the layout has to be brought up to date again before the second
    // picture.
    column.settle();
    QVERIFY(!panel_test::save_picture(column.panel, "image_params_auto_exposure").isEmpty());
    // A separate panel that was never opened, at the same width as the column, shows the header
    // alone.
    frm_main_setting closed;
    closed.resize(378, 60);
    closed.show();
    QVERIFY(!panel_test::save_picture(&closed, "image_params_closed").isEmpty());
  }
};

// Supplies the program's main function for this test class. The moc include after it is required
// because a class with Q_OBJECT is defined in a source file and not in a header.
SUITE_QTEST_MAIN(frm_main_setting_test)
#include "frm_main_setting_test.moc"
