// The eye-contact section: its form, the switch stored in config.ini and restored at start,
// announced once per change, the factory reset, the collapsible body, and the view model taking
// the announced state as the main window wires it.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "fake_device_manager.h"
#include "frm_main_eye_contact.h"
#include "panel_environment.h"
#include "panel_picture.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "viewmodels/camera_view_model.h"
#include "visible_text_check.h"

namespace {

// Real mouse clicks and key presses drive the panel, and the outcome is read back from the
// widgets, the change signal and the ini file. The ini file is deleted before every test, so a
// test that needs the switch on at start calls store(true) before it builds a section. A section
// owns one shown panel and ends with its scope, so building a second one stands in for a restart
// of the program. The ini file is the only state that passes between two sections.
QString data_root() { return QString::fromLocal8Bit(std::getenv("COMPAT_ROOT")) + "/share"; }
QString settings_path() { return data_root() + "/VelkClient/config.ini"; }
// Without the file or the key this is an invalid QVariant, which toBool() turns into false. Tests
// that must know nothing was written check that the file is absent instead.
QVariant stored() { return QSettings(settings_path(), QSettings::IniFormat).value("eye_contact/enabled"); }
// The folder may not exist yet, hence mkpath. The temporary QSettings is destroyed at the end of
// its statement, which flushes the value to disk before a panel is built.
void store(const QVariant &value) {
  QDir().mkpath(data_root() + "/VelkClient");
  QSettings(settings_path(), QSettings::IniFormat).setValue("eye_contact/enabled", value);
}

// The panel has to be shown, because isVisible() is false for every child of a hidden window,
// whether the body is open or not.
struct section {
  section() {
    panel.resize(360, 146);
    panel.show();
  }
  QCheckBox *switch_box() { return panel.findChild<QCheckBox *>("chkEyeContact"); }
  QWidget *body() { return panel.findChild<QWidget *>("widget"); }
  // A new section starts collapsed, so tests call click_header() before this.
  void click_switch() { QTest::mouseClick(switch_box(), Qt::LeftButton); }
  void click_header() { QTest::mouseClick(panel.findChild<QPushButton *>("btnEyeContact"), Qt::LeftButton); }
  // The header's chevron shows this picture.
  bool chevron_is(const QString &path) {
    const QList<QLabel *> labels = panel.findChild<QPushButton *>("btnEyeContact")->findChildren<QLabel *>();
    for (QLabel *label : labels) {
      // The chevron is recognised by its 20x20 size, and the first label of that size decides the
      // result. The pictures are compared as QImage because QPixmap has no comparison by content.
      if (label->size() == QSize(20, 20)) return label->pixmap().toImage() == QPixmap(path).toImage();
    }
    return false;
  }
  frm_main_eye_contact panel;
};

}  // namespace

class eye_contact_test : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once before the first test. The resources must be registered before a panel
  // loads its ":/resources" pictures, and the Chinese texts need a font that has their glyphs.
  void initTestCase() {
    panel_test::use_fresh_settings_folder();
    register_application_resources();
    QVERIFY(panel_test::use_cjk_application_font());
  }
  void init() { QFile::remove(settings_path()); }

  void the_form_has_its_names_sizes_texts_and_styles() {
    frm_main_eye_contact panel;
    QCOMPARE(panel.windowTitle(), QString("Form"));
    QCOMPARE(panel.size(), QSize(360, 146));
    QCOMPARE(panel.maximumWidth(), 360);
    QCOMPARE(panel.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(panel.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    auto *header = panel.findChild<QPushButton *>("btnEyeContact");
    QCOMPARE(header->minimumHeight(), 50);
    QCOMPARE(header->maximumHeight(), 50);
    QVERIFY(header->text().isEmpty());
    auto *tip = panel.findChild<QLabel *>("lblEyeContactTip");
    QCOMPARE(tip->text(), QString("眼神交流开启，需要有独立显卡并且显卡性能不能低于RTX 4090以上。"));
    QVERIFY(tip->wordWrap());
    QCOMPARE(tip->styleSheet(),
             QString("QLabel { background: transparent; border: none; color: #C8CBD2; font-size: 13px; }"));
    auto *label = panel.findChild<QLabel *>("lblEyeContact");
    QCOMPARE(label->text(), QString("眼神交流"));
    QCOMPARE(label->minimumWidth(), 70);
    QCOMPARE(label->styleSheet(), QString(" background: transparent; color: #a1a1a1; font-size: 13px;"));
    auto *box = panel.findChild<QCheckBox *>("chkEyeContact");
    QVERIFY(box->text().isEmpty());
    QCOMPARE(box->styleSheet(),
             QString("QCheckBox::indicator { width: 36px; height: 20px; }"
                     "QCheckBox::indicator:unchecked { image: url(:/resources/control/chk_off.png); }"
                     "QCheckBox::indicator:checked { image: url(:/resources/control/chk_on.png); }"));
    QVERIFY(panel.findChild<QWidget *>("hlayEyeContactTip"));
    QCOMPARE(panel.findChild<QWidget *>("widget")->contentsMargins(), QMargins(25, 0, 23, 0));
    QStringList titles;
    // The button's own text is empty, so the title is looked for among its child labels.
    for (auto *child : header->findChildren<QLabel *>()) titles << child->text();
    QVERIFY(titles.contains("眼神交流"));
    const QMetaObject &meta = frm_main_eye_contact::staticMetaObject;
    // Subtracting methodOffset() leaves out the inherited methods, so exactly one signal, slot or
    // invokable may be declared in the panel class itself. Adding another makes this check fail.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 1);
    QCOMPARE(meta.method(meta.methodOffset()).methodSignature(), QByteArray("eye_contact_enabled_changed(bool)"));
  }

  void without_a_stored_value_it_starts_off_collapsed_and_writes_nothing() {
    section s;
    QVERIFY(!s.panel.is_eye_contact_enabled());
    QVERIFY(!s.switch_box()->isChecked());
    QVERIFY(!s.body()->isVisible());
    QVERIFY(s.chevron_is(":/resources/control/expand.png"));
    // Merely starting must not save the default: a write of "off" would create the file.
    QVERIFY(!QFile::exists(settings_path()));
  }

  // Every click writes the key at once and announces the change exactly once.
  void each_click_is_stored_and_announced_once() {
    section s;
    s.click_header();
    QSignalSpy changed(&s.panel, &frm_main_eye_contact::eye_contact_enabled_changed);
    s.click_switch();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    QCOMPARE(stored(), QVariant(true));
    QVERIFY(s.panel.is_eye_contact_enabled());
    s.click_switch();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toBool(), false);
    QCOMPARE(stored().toBool(), false);
    QVERIFY(!s.panel.is_eye_contact_enabled());
    // The keyboard must take the same path as the mouse. The switch is off after two clicks, so
    // Space turns it on and makes the third announcement.
    s.switch_box()->setFocus();
    QTest::keyClick(s.switch_box(), Qt::Key_Space);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(stored().toBool(), true);
  }

  // Stored on, the next start restores it; the main window's first call passes it to the view
  // model, which then enlarges the eyes by at least 0.3.
  void a_stored_on_is_restored_and_reaches_the_view_model() {
    {
      // The inner scope destroys this panel before the next one is built, so the second can learn
      // the state only from the file.
      section first;
      first.click_header();
      first.click_switch();
    }
    section s;
    QVERIFY(s.panel.is_eye_contact_enabled());
    QVERIFY(s.switch_box()->isChecked());
    QCOMPARE(stored().toBool(), true);

    auto manager = std::make_shared<fake_device_manager>();
    camera_view_model model(manager);
    QCOMPARE(model.effective_big_eye(), 0.f);
    QObject::connect(&s.panel, &frm_main_eye_contact::eye_contact_enabled_changed, &model,
                     &camera_view_model::set_eye_contact_enabled);
    // The stored value was restored before the connection existed, so no signal carries it to the
    // model and it has to be handed over once by hand.
    model.set_eye_contact_enabled(s.panel.is_eye_contact_enabled());
    QVERIFY(model.effective_big_eye() >= 0.3f);
    s.click_header();
    // This click turns the switch off, and now the connection alone takes the model from at least
    // 0.3 back to 0.
    s.click_switch();
    QCOMPARE(model.effective_big_eye(), 0.f);
  }

  void factory_reset_switches_off_only_when_on() {
    store(true);
    section s;
    QSignalSpy changed(&s.panel, &frm_main_eye_contact::eye_contact_enabled_changed);
    s.panel.reset_to_defaults();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), false);
    QCOMPARE(stored().toBool(), false);
    // With the file gone, a second reset that wrote anything would recreate it. The panel is
    // already off, so the count also stays at 1.
    QFile::remove(settings_path());
    s.panel.reset_to_defaults();
    QCOMPARE(changed.count(), 1);
    QVERIFY(!QFile::exists(settings_path()));
  }

  void the_header_opens_and_closes_the_body_without_touching_the_switch() {
    store(true);
    section s;
    // The body starts closed even with the switch stored on, so the first click opens it and the
    // second closes it.
    s.click_header();
    QVERIFY(s.body()->isVisible());
    QVERIFY(s.chevron_is(":/resources/control/collapse.png"));
    s.click_header();
    QVERIFY(!s.body()->isVisible());
    QVERIFY(s.chevron_is(":/resources/control/expand.png"));
    QVERIFY(s.switch_box()->isChecked());
    QCOMPARE(stored().toBool(), true);
  }

  void pictures_of_the_section() {
    section s;
    QVERIFY(panel_test::save_panel_picture(&s.panel, "eye_contact_closed"));
    s.click_header();
    s.click_switch();
    // Pending layout and paint events are handled first, so the texts are measured in the opened
    // body's final geometry.
    QApplication::processEvents();
    QStringList problems = panel_test::texts_with_missing_glyphs(&s.panel);
    // Both checks add to one list, so a failure reports missing glyphs and clipped texts together.
    problems += panel_test::texts_that_do_not_fit(&s.panel);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QVERIFY(panel_test::save_panel_picture(&s.panel, "eye_contact_open_on"));
  }
};

SUITE_QTEST_MAIN(eye_contact_test)
#include "eye_contact_test.moc"
