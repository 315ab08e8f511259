// The beauty section of the feature column and the preview window's beauty popup, through their
// real forms: the collapsible header, the switch that shows the embedded editor and switches
// beauty, the factory reset, the editor's embedded look, and the preview window making, binding
// and opening the registered popup over the view model.
#include "frm_main_beauty.h"

#include <QCheckBox>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "beauty_test_support.h"
#include "fake_device_manager.h"
#include "frm_preview.h"
#include "frm_preview_beauty.h"
#include "input_events.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "register_translations.h"
#include "viewmodels/camera_view_model.h"
#include "visible_text_check.h"

using namespace beauty_test;

namespace {

// The search covers all descendants and gives null unless both the object name and the type match.
// With the default type, QWidget, a caller checks only presence, parent or visibility.
template <typename T = QWidget>
T *child(const QWidget *parent, const char *name) {
  return parent->findChild<T *>(QString::fromLatin1(name));
}

// The header's arrow: the only 20 x 20 label on the header button.
QLabel *arrow_of(const QWidget *section) {
  // The empty text tells the arrow from the title label beside it, because a label that holds a
  // pixmap reports no text. Giving the arrow a text would make this return null.
  for (QLabel *label : child<QPushButton>(section, "btnBeauty")->findChildren<QLabel *>())
    if (label->text().isEmpty()) return label;
  return nullptr;
}

// Pixmaps have no comparison of their own, so both sides are compared as images. The null check
// matters because a wrong resource path gives a null image, which would equal the null image of a
// label without a picture.
bool shows_picture(const QLabel *label, const QString &path) {
  const QImage expected = QPixmap(path).toImage();
  return !expected.isNull() && label->pixmap().toImage() == expected;
}

}  // namespace

// Tests that need a window on screen call make_section() and share `section`; the others build a
// form of their own on the stack. Values are sent late, by a timer, so tests wait on a signal spy
// for them but check the switch and people signals at once.
class frm_main_beauty_test : public QObject {
  Q_OBJECT

  std::unique_ptr<frm_main_beauty> section;

  // The window has to be active before a test goes on, since setFocus() gives real focus only
  // inside an active window.
  void make_section() {
    section = std::make_unique<frm_main_beauty>();
    section->resize(331, 102);
    section->show();
    section->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(section.get()));
  }
  // A click toggles the body, so a second call closes what the first one opened.
  void open_body() { QTest::mouseClick(child<QPushButton>(section.get(), "btnBeauty"), Qt::LeftButton); }
  QCheckBox *beauty_switch() { return child<QCheckBox>(section.get(), "chkBeautyEnable"); }

 private slots:
  void initTestCase() {
    // Resources and translations are registered once, before a form is built, because pictures and
    // texts are looked up by resource path. prepare_application() also points the data folder at
    // the test's root before the forms read settings.
    register_application_resources();
    register_translation_resources();
    prepare_application();
  }
  // Runs before each test and each data row, so an editor starts from the built-in values and not
  // from what the previous test stored.
  void init() { forget_settings(); }
  // Runs after a failed test as well, so a section never lives on into the next one.
  void cleanup() { section.reset(); }

  void the_form_names_its_widgets_with_their_texts() {
    frm_main_beauty beauty;
    // Class names are compared exactly, so putting a subclass with its own meta-object in place of
    // one of these widgets fails here. btnBeauty has an empty text because its title sits in a
    // label inside it, which is checked further down.
    const QList<std::tuple<const char *, const char *, QString>> widgets = {
        {"widget", "QWidget", ""},
        {"btnBeauty", "QPushButton", ""},
        {"wgtBeauty", "QWidget", ""},
        {"lblBeautyEnable", "QLabel", "开启美颜"},
        {"chkBeautyEnable", "QCheckBox", ""},
        {"wgtBeautyPanelContainer", "QWidget", ""},
    };
    for (const auto &[name, class_name, text] : widgets) {
      QWidget *found = child(&beauty, name);
      QVERIFY2(found, name);
      QCOMPARE(QString(found->metaObject()->className()), QString(class_name));
      QCOMPARE(panel_test::visible_text_of(found), text);
    }
    // Equal minimum and maximum pin the header at 50 pixels, whatever height the section gets.
    QCOMPARE(child<QPushButton>(&beauty, "btnBeauty")->minimumHeight(), 50);
    QCOMPARE(child<QPushButton>(&beauty, "btnBeauty")->maximumHeight(), 50);
    QCOMPARE(beauty.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QStringList header_texts;
    for (QLabel *label : child(&beauty, "btnBeauty")->findChildren<QLabel *>()) header_texts << label->text();
    QVERIFY(header_texts.contains("高级美颜"));
    QCOMPARE(beauty.preview_beauty()->parentWidget(), child(&beauty, "wgtBeautyPanelContainer"));
  }

  void the_classes_declare_only_the_editors_three_signals_in_order() {
    // methodCount() includes inherited methods and methodOffset() is where the class's own begin.
    // Equal numbers therefore mean that the class adds no signal, slot or invokable method.
    QCOMPARE(frm_main_beauty::staticMetaObject.methodCount(), frm_main_beauty::staticMetaObject.methodOffset());
    const QMetaObject &editor = frm_preview_beauty::staticMetaObject;
    QCOMPARE(editor.methodCount(), editor.methodOffset());
    // The signals live in the editor's direct base class. Starting at its offset leaves out those
    // of QWidget and QObject, and the index order follows the declarations, so reordering them
    // fails the comparison.
    const QMetaObject *signals_owner = editor.superClass();
    QStringList names;
    for (int i = signals_owner->methodOffset(); i < signals_owner->methodCount(); ++i) {
      const QMetaMethod method = signals_owner->method(i);
      if (method.methodType() == QMetaMethod::Signal) names << QString(method.methodSignature());
    }
    QCOMPARE(names, QStringList({"beauty_enabled_changed(bool)", "beauty_params_changed(beauty_params_s)",
                                 "people_limit_changed(int)"}));
  }

  // Follows one click through the section's switch and the embedded editor to the model, then a
  // factory reset back along the same path. The model is local and the section is released in
  // cleanup(), so the model is destroyed first.
  void the_embedded_editor_bound_to_the_view_model_switches_beauty() {
    auto manager = std::make_shared<fake_device_manager>();
    camera_view_model model(manager);
    make_section();
    model.bind_beauty_panel(section->preview_beauty());
    open_body();
    QTest::mouseClick(beauty_switch(), Qt::LeftButton, {}, beauty_switch()->rect().center());
    QVERIFY(model.is_beauty_enabled());
    section->reset_to_defaults();
    QVERIFY(!model.is_beauty_enabled());
  }

  void the_header_opens_and_closes_the_body() {
    make_section();
    QWidget *body = child(section.get(), "wgtBeauty");
    // isHidden() tells that the body itself was hidden, whereas isVisible() would also be false if
    // just a parent were hidden.
    QVERIFY(body->isHidden());
    QVERIFY(shows_picture(arrow_of(section.get()), ":/resources/control/expand.png"));
    open_body();
    QVERIFY(body->isVisible());
    QVERIFY(child(section.get(), "lblBeautyEnable")->isVisible());
    // An open body is not enough to show the editor: the switch is still off.
    QVERIFY(!section->preview_beauty()->isVisible());
    QVERIFY(shows_picture(arrow_of(section.get()), ":/resources/control/collapse.png"));
    // The mouse opened the body and the space key closes it, so both ways of pressing the button
    // are covered.
    QTest::keyClick(child<QPushButton>(section.get(), "btnBeauty"), Qt::Key_Space);
    QVERIFY(body->isHidden());
    QVERIFY(shows_picture(arrow_of(section.get()), ":/resources/control/expand.png"));
  }

  void the_switch_shows_the_editor_and_switches_beauty_once_each_way() {
    make_section();
    open_body();
    // The spy lives through the folding below. The final count of 2, one for on and one for off,
    // shows that closing and opening the body announces nothing.
    QSignalSpy enabled(section->preview_beauty(), &frm_preview_beauty::beauty_enabled_changed);
    QTest::mouseClick(beauty_switch(), Qt::LeftButton, {}, beauty_switch()->rect().center());
    QVERIFY(beauty_switch()->isChecked());
    QVERIFY(section->preview_beauty()->isVisible());
    QCOMPARE(enabled.count(), 1);
    QCOMPARE(enabled.at(0).at(0).toBool(), true);
    QVERIFY(section->preview_beauty()->is_beauty_enabled());

    // Closing the body hides the switch row and the editor; opening shows both again.
    open_body();
    QVERIFY(!section->preview_beauty()->isVisible());
    open_body();
    QVERIFY(section->preview_beauty()->isVisible());

    beauty_switch()->setFocus();
    QTest::keyClick(beauty_switch(), Qt::Key_Space);
    QVERIFY(!beauty_switch()->isChecked());
    QVERIFY(!section->preview_beauty()->isVisible());
    QCOMPARE(enabled.count(), 2);
    QCOMPARE(enabled.at(1).at(0).toBool(), false);
  }

  void the_embedded_editor_stretches_on_a_transparent_ground() {
    make_section();
    frm_preview_beauty *embedded = section->preview_beauty();
    QVERIFY(!embedded->isWindow());
    // QWIDGETSIZE_MAX is Qt's value for no maximum, so the embedded editor can grow with the
    // column.
    QCOMPARE(embedded->maximumWidth(), QWIDGETSIZE_MAX);
    QCOMPARE(child(embedded, "container")->styleSheet(),
             QString("QWidget#container { background: transparent; border: none; }"));
    const QMargins margins = embedded->findChild<QVBoxLayout *>("rootLayout")->contentsMargins();
    QCOMPARE(margins, QMargins(25, 15, 23, 4));
    section->resize(420, section->height());
    open_body();
    beauty_switch()->setChecked(true);
    // The layout may settle only after events are processed, hence the retrying comparison. A
    // width of 420 equals the section's, so nothing around the editor takes horizontal space.
    QTRY_COMPARE(embedded->width(), 420);

    // The popup kind keeps its fixed width and dark container.
    frm_preview_beauty popup;
    QCOMPARE(popup.width(), 318);
    QVERIFY(child(&popup, "container")->styleSheet().contains("#2A2D33"));
  }

  void a_factory_reset_with_the_switch_on_switches_off_and_resets_the_presets() {
    make_section();
    open_body();
    // setChecked() emits toggled but not clicked, so the section has to follow the switch's state
    // and not the user's click.
    beauty_switch()->setChecked(true);
    frm_preview_beauty *embedded = section->preview_beauty();
    // Moves the values away from the native row before the spies exist, so Classic's own people
    // limit signal is not counted. Its values may still be waiting on the timer; the reset must
    // merge with them into the one signal expected below.
    QTest::mouseClick(child<QPushButton>(embedded, "btnClassic"), Qt::LeftButton);
    QSignalSpy enabled(embedded, &frm_preview_beauty::beauty_enabled_changed);
    QSignalSpy limits(embedded, &frm_preview_beauty::people_limit_changed);
    QSignalSpy changed(embedded, &frm_preview_beauty::beauty_params_changed);
    section->reset_to_defaults();
    QCOMPARE(enabled.count(), 1);
    QCOMPARE(enabled.at(0).at(0).toBool(), false);
    QVERIFY(!embedded->isVisible());
    QCOMPARE(limits.count(), 1);
    // The switch and limit signals have arrived by now, but the values need the event loop to run.
    // The wait ends at the first signal or after a second.
    QVERIFY(changed.wait(1000));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<beauty_params_s>(), beauty_params_s({30, 10, 10, 10, 10, 20, 30}));
    QVERIFY(child<QPushButton>(embedded, "btnDefault")->isChecked());
  }

  void a_factory_reset_with_the_switch_off_still_resets_the_presets() {
    make_section();
    frm_preview_beauty *embedded = section->preview_beauty();
    QSignalSpy enabled(embedded, &frm_preview_beauty::beauty_enabled_changed);
    QSignalSpy limits(embedded, &frm_preview_beauty::people_limit_changed);
    QSignalSpy changed(embedded, &frm_preview_beauty::beauty_params_changed);
    section->reset_to_defaults();
    // The switch was off already, so there is no change to announce. The people limit is announced
    // even though it was 1 before.
    QCOMPARE(enabled.count(), 0);
    QCOMPARE(limits.count(), 1);
    QCOMPARE(limits.at(0).at(0).toInt(), 1);
    // Nothing is sent inside the call itself. The signal that follows comes although the sliders
    // already stood on the native row, so a reset sends values even when none of them moved.
    QCOMPARE(changed.count(), 0);
    QVERIFY(changed.wait(1000));
    QCOMPARE(changed.count(), 1);
  }

  void the_preview_window_makes_binds_and_opens_the_registered_popup() {
    // Registered at start-up, without a call of the program's own.
    auto manager = std::make_shared<fake_device_manager>();
    // Declared before the window, which holds a pointer to it, so that the window is destroyed
    // first.
    camera_view_model model(manager);
    frm_preview window(&model);
    auto *popup = window.findChild<frm_preview_beauty *>();
    QVERIFY(popup);
    QCOMPARE(popup->parentWidget(), &window);
    QVERIFY(popup->windowFlags() & Qt::Popup);
    QVERIFY(!popup->isVisible());

    // The popup is bound: its switch reaches the view model, which the window follows.
    QSignalSpy model_beauty(&model, &camera_view_model::beauty_enabled_changed);
    auto *state_button = child<QPushButton>(&window, "beautyStateBtn");
    // click() works on a widget that is not shown, so the binding is checked before the window
    // appears.
    state_button->click();
    QVERIFY(popup->is_beauty_enabled());
    QVERIFY(model.is_beauty_enabled());
    // Popup and model both hold the state, yet one click must give one change, with no echo
    // between them.
    QCOMPARE(model_beauty.count(), 1);
    QCOMPARE(state_button->toolTip(), QString("美颜已启用，单击禁用"));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *menu_button = child<QPushButton>(&window, "beautyMenuBtn");
    // The same button closes the popup on its second click.
    menu_button->click();
    QVERIFY(popup->isVisible());
    menu_button->click();
    QVERIFY(!popup->isVisible());

    state_button->click();
    QVERIFY(!model.is_beauty_enabled());
  }

  void pictures_and_texts_of_the_section_data() {
    QTest::addColumn<QString>("language");
    for (const char *language : {"zh_CN", "zh_TW", "en"}) QTest::newRow(language) << QString(language);
  }
  void pictures_and_texts_of_the_section() {
    QFETCH(QString, language);
    // Installed before the section is built, so that texts looked up during its construction are
    // already in this language.
    interface_language translation(language);
    QVERIFY(translation.loaded);
    make_section();
    open_body();
    QVERIFY(QTest::qWaitForWindowExposed(section.get()));
    QCOMPARE(panel_test::texts_with_missing_glyphs(section.get()), QStringList());
    QCOMPARE(panel_test::texts_that_do_not_fit(section.get()), QStringList());
    panel_test::save_picture(section.get(), "frm_main_beauty_switch_off_" + language);
    beauty_switch()->setChecked(true);
    // The section was given a fixed start size, so it has to be resized to hold the editor before
    // the texts are measured again.
    section->adjustSize();
    QCOMPARE(panel_test::texts_with_missing_glyphs(section.get()), QStringList());
    QCOMPARE(panel_test::texts_that_do_not_fit(section.get()), QStringList());
    panel_test::save_picture(section.get(), "frm_main_beauty_switch_on_" + language);
  }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code is included
// after it, where the full definition is known.
SUITE_QTEST_MAIN(frm_main_beauty_test)
#include "frm_main_beauty_test.moc"
