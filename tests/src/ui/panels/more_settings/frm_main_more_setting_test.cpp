// The more-settings panel through its form as a user meets it, on the real view model over the
// fake device manager: the form's names and looks, the header, the mute switch with the camera's
// reports, and the factory reset with and without a view model. Screenshots go to
// artifacts/panel_more_settings_tests.
#include <QCheckBox>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "frm_main_more_setting.h"
#include "input_events.h"
#include "panel_environment.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "visible_text_check.h"

namespace {

// Sets just the mute flag, the one field the tests in this file read back from the panel; the
// other fields keep what the struct's own initialisation gives them.
hal::client_settings_status_s status_with_mute(bool mute) {
  hal::client_settings_status_s status;
  status.mute = mute;
  return status;
}

// The panel as the main window holds it: the view model set and its client-settings reports
// connected.
struct panel_fixture {
  // With false the panel gets neither the view model nor the report connection, but the fake
  // camera still exists, so a test can check that its call list stays empty.
  explicit panel_fixture(bool with_view_model = true) {
    if (with_view_model) {
      panel.set_view_model(camera.model.get());
      // The reports take the real route in the tests: the fake manager's signal, then the view
      // model's, then this connection. The panel as context object ends the connection when the
      // panel is destroyed.
      QObject::connect(camera.model.get(), &camera_view_model::xu_client_settings_updated, &panel,
                       &frm_main_more_setting::apply_client_settings);
    }
    panel.resize(400, 152);
    panel.show();
  }
  // Finds a child by its object name and type. An unknown name or a wrong type gives a null
  // pointer, which the callers use unchecked, so a renamed form element stops the test at that
  // place.
  template <typename T = QWidget>
  T *find(const char *name) {
    return panel.findChild<T *>(QString::fromLatin1(name));
  }
  void open() {
    // The header click is a toggle, so an already open panel must not be clicked again or it would
    // close. isVisibleTo() asks about the body relative to the panel, which gives the answer even
    // while the panel's window itself is not shown.
    if (!find("widget")->isVisibleTo(&panel)) QTest::mouseClick(find("btnMoreSetting"), Qt::LeftButton);
  }

  // The camera is declared before the panel because members are destroyed in reverse order: the
  // panel, which was handed a raw view model pointer, goes first.
  panel_test::fake_camera camera;
  frm_main_more_setting panel;
};

}  // namespace

// Each private slot is one test, run by Qt Test in the order of declaration after initTestCase().
// Because Q_OBJECT stands in a .cpp file, the generated moc file has to be included at the end.
class frm_main_more_setting_test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    register_application_resources();
    panel_test::use_fresh_settings_folder();
    QVERIFY2(panel_test::use_cjk_application_font(), "the CJK font is not installed");
  }

  void the_form_has_its_names_one_signal_and_its_looks() {
    frm_main_more_setting panel;
    const QMetaObject &meta = frm_main_more_setting::staticMetaObject;
    // methodOffset() is the index of the first method the class adds itself, so the difference
    // counts its own signals, slots and invokables. Declaring apply_client_settings() as a slot,
    // for example, would raise it to 2 and fail here.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 1);
    QCOMPARE(meta.method(meta.methodOffset()).methodSignature(), QByteArray("factory_reset_triggered()"));
    QCOMPARE(meta.method(meta.methodOffset()).methodType(), QMetaMethod::Signal);
    // Equal numbers mean that the class adds no property of its own to those inherited from its
    // base.
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    QCOMPARE(panel.windowTitle(), QString("Form"));
    // The panel is neither shown nor resized here, so this is the size the form itself sets.
    QCOMPARE(panel.size(), QSize(400, 152));
    QCOMPARE(panel.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(panel.findChild<QLabel *>("lblMicMute")->text(), QString("关闭相机麦克风"));
    QCOMPARE(panel.findChild<QLabel *>("lblMicMute")->styleSheet(),
             QString(" background: transparent; color: #a1a1a1; font-size: 13px;"));
    auto *reset = panel.findChild<QPushButton *>("btnFactoryDataReset");
    QCOMPARE(reset->text(), QString("恢复出厂默认"));
    QCOMPARE(reset->maximumHeight(), 36);
    QCOMPARE(reset->cursor().shape(), Qt::PointingHandCursor);
    auto *header = panel.findChild<QPushButton *>("btnMoreSetting");
    // The header button carries no text of its own; its title stands in a label inside the button,
    // which is why the labels below it are collected further down.
    QVERIFY(header->text().isEmpty());
    QCOMPARE(header->maximumHeight(), 50);
    QCOMPARE(header->cursor().shape(), Qt::PointingHandCursor);
    const QString button_look =
        "QPushButton { background-color: #1A1D23; border: none; color: #FFFFFF; font-size: 13px; padding: 4px "
        "12px; border-radius: 4px; }QPushButton:hover { background-color: #3A3D43; }QPushButton:pressed { "
        "background-color: #0E1013; }QPushButton:disabled { color: #555555; }";
    QCOMPARE(header->styleSheet(), button_look);
    QCOMPARE(reset->styleSheet(), button_look);
    QCOMPARE(panel.findChild<QCheckBox *>("chkMicMute")->styleSheet(),
             QString("QCheckBox::indicator { width: 36px; height: 20px; }QCheckBox::indicator:unchecked { image: "
                     "url(:/resources/control/chk_off.png); }QCheckBox::indicator:checked { image: "
                     "url(:/resources/control/chk_on.png); }"));
    QVERIFY(panel.findChild<QCheckBox *>("chkMicMute")->text().isEmpty());
    const QStringList titles = [&] {
      QStringList texts;
      for (QLabel *label : header->findChildren<QLabel *>()) texts << label->text();
      return texts;
    }();
    QVERIFY(titles.contains("更多设置"));
    for (const char *name : {"hlayMicMute", "hlayFactoryDataReset", "lblMoreSettingArrow"})
      QVERIFY2(panel.findChild<QWidget *>(name), name);
    QCOMPARE(panel.findChild<QLabel *>("lblMoreSettingArrow")->size(), QSize(20, 20));
  }

  void the_header_opens_and_a_second_click_closes_the_panel() {
    panel_fixture fixture;
    QWidget *body = fixture.find("widget");
    // The fixture has already shown the panel, so a hidden body here means that the panel starts
    // closed, not that its window is missing.
    QVERIFY(!body->isVisible());
    QVERIFY(!fixture.find<QCheckBox>("chkMicMute")->isChecked());
    QTest::mouseClick(fixture.find("btnMoreSetting"), Qt::LeftButton);
    QVERIFY(body->isVisible());
    QTest::mouseClick(fixture.find("btnMoreSetting"), Qt::LeftButton);
    QVERIFY(!body->isVisible());
    // Opening and closing is a matter of the panel alone: neither click may reach the camera.
    QVERIFY(fixture.camera.take_calls().isEmpty());
  }

  void the_mute_switch_sends_client_setting_two_with_the_new_state() {
    panel_fixture fixture;
    fixture.open();
    auto *mute = fixture.find<QCheckBox>("chkMicMute");
    QTest::mouseClick(mute, Qt::LeftButton, {}, mute->rect().center());
    QVERIFY(mute->isChecked());
    QTest::mouseClick(mute, Qt::LeftButton, {}, mute->rect().center());
    QVERIFY(!mute->isChecked());
    // The first argument is the client setting, 2 for mute, and the second the state after the
    // click, 1 then 0. take_calls() also empties the record, so the later comparison sees just the
    // key's call.
    QCOMPARE(fixture.camera.take_calls(),
             QStringList({"set_xu_client_settings_async(2,1)", "set_xu_client_settings_async(2,0)"}));
    // Keys too: Space on the focused switch.
    mute->setFocus();
    // A check box toggles when Space is released, and keyClick() sends both press and release. The
    // two clicks left the switch off, so the key turns it on and sends 1.
    QTest::keyClick(mute, Qt::Key_Space);
    QCOMPARE(fixture.camera.take_calls(), QStringList{"set_xu_client_settings_async(2,1)"});
  }

  void a_reported_mute_state_is_shown_and_not_sent_back() {
    panel_fixture fixture;
    fixture.open();
    // The checks follow the emit directly, so the report has to pass through the view model to the
    // panel synchronously, without an event loop in between.
    emit fixture.camera.manager->xu_client_settings_updated(status_with_mute(true));
    QVERIFY(fixture.find<QCheckBox>("chkMicMute")->isChecked());
    emit fixture.camera.manager->xu_client_settings_updated(status_with_mute(false));
    QVERIFY(!fixture.find<QCheckBox>("chkMicMute")->isChecked());
    // Setting the switch from a report changes its state just as a click does. Without the guard
    // each of the two reports would show up here as a command to the camera.
    QVERIFY(fixture.camera.take_calls().isEmpty());
    // The guard is down again: the user's next click is sent.
    QTest::mouseClick(fixture.find("chkMicMute"), Qt::LeftButton);
    QCOMPARE(fixture.camera.take_calls(), QStringList{"set_xu_client_settings_async(2,1)"});
  }

  void factory_reset_sends_the_default_command_and_then_announces_it() {
    panel_fixture fixture;
    fixture.open();
    QStringList calls_when_announced;
    // Copies the call record at the moment the signal fires. The final record alone could not tell
    // whether the command went out before or after the announcement.
    QObject::connect(&fixture.panel, &frm_main_more_setting::factory_reset_triggered,
                     [&] { calls_when_announced = fixture.camera.manager->calls; });
    QSignalSpy triggered(&fixture.panel, &frm_main_more_setting::factory_reset_triggered);
    QTest::mouseClick(fixture.find("btnFactoryDataReset"), Qt::LeftButton);
    QCOMPARE(triggered.count(), 1);
    // Setting 3 with value 0 is the reset command; finding it in the copy proves that a listener
    // is told after the command was handed over.
    QCOMPARE(calls_when_announced, QStringList{"set_xu_client_settings_async(3,0)"});
    QCOMPARE(fixture.camera.take_calls(), QStringList{"set_xu_client_settings_async(3,0)"});
  }

  void without_a_view_model_nothing_is_sent_but_the_reset_is_still_announced() {
    panel_fixture fixture(false);
    fixture.open();
    QSignalSpy triggered(&fixture.panel, &frm_main_more_setting::factory_reset_triggered);
    QTest::mouseClick(fixture.find("chkMicMute"), Qt::LeftButton);
    // The switch still follows the click without a view model; what is left out is the sending.
    QVERIFY(fixture.find<QCheckBox>("chkMicMute")->isChecked());
    QTest::mouseClick(fixture.find("btnFactoryDataReset"), Qt::LeftButton);
    QCOMPARE(triggered.count(), 1);
    QVERIFY(fixture.camera.manager->calls.isEmpty());
  }

  void every_visible_text_has_its_glyphs_and_fits_and_a_picture_is_saved() {
    panel_fixture fixture;
    // Taken before open(), because the same panel is opened afterwards for the second picture. An
    // empty result from save_picture() fails the test.
    QVERIFY(!panel_test::save_picture(&fixture.panel, "more_settings_closed").isEmpty());
    fixture.open();
    // Puts the switch in its on state, so that the second picture shows the checked image while
    // the first was taken with the body closed.
    emit fixture.camera.manager->xu_client_settings_updated(status_with_mute(true));
    // Takes the height from the layout now that the body is open, so the fit check measures the
    // opened panel and not the fixture's 152 pixels.
    fixture.panel.resize(400, fixture.panel.sizeHint().height());
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.panel));
    const QStringList missing = panel_test::texts_with_missing_glyphs(&fixture.panel);
    // The joined list becomes the failure message, one text per line, so a failure names the texts
    // concerned.
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
    const QStringList cut = panel_test::texts_that_do_not_fit(&fixture.panel);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    QVERIFY(!panel_test::save_picture(&fixture.panel, "more_settings_open").isEmpty());
  }
};

SUITE_QTEST_MAIN(frm_main_more_setting_test)
#include "frm_main_more_setting_test.moc"
