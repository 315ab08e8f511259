// The beauty preset editor through its real form, as a user meets it: sliders moved by keys,
// mouse and wheel, the 50 ms coalescing of the values, the people row, the built-in and user
// presets with their rules and names, the settings group "beauty", two editors side by side,
// and the popup's placement.
#include "frm_preview_beauty.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QInputDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTranslator>

#include <memory>

#include "beauty_test_support.h"
#include "input_events.h"
#include "modal_driver.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "register_translations.h"
#include "visible_text_check.h"

using namespace beauty_test;

namespace {

// A main screen and a small one apart from it, smaller than the popup, for the popup's placement.
const bool screens_configured = [] {
  // Runs during static initialisation, before main() creates the application, because Qt picks its
  // platform plugin at that moment. The last argument replaces a value already set in the
  // environment, and the macro must be a string literal to join the one before it.
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" UI_TEST_SCREENS_JSON, 1);
  return true;
}();

// The order is smooth, sharpen, whiten, thin face, big eye, lipstick, blusher, the same as in
// slider_names, so here lipstick is 20 and blusher 30.
constexpr beauty_params_s native_row{30, 10, 10, 10, 10, 20, 30};
// Differs from the native row in each of the seven values, so switching between the two moves
// every slider.
constexpr beauty_params_s classic_row{40, 0, 20, 15, 15, 30, 40};

// For widgets with a fixed object name. Buttons of user presets are found by their text with
// preset_button().
template <typename T = QWidget>
T *child(const QWidget *panel, const char *name) {
  return panel->findChild<T *>(QString::fromLatin1(name));
}

// Only visible buttons count, so the panel has to be shown first. After a deletion the tests retry
// until this gives null, since the button may go away a little later than the preset.
QPushButton *preset_button(const QWidget *panel, const QString &name) {
  for (QPushButton *button : panel->findChildren<QPushButton *>())
    if (button->text() == name && button->isVisible()) return button;
  return nullptr;
}

// The one button of the panel with a picture and without a text.
QPushButton *add_button(const QWidget *panel) {
  // Visibility is left out of the test on purpose of use: callers also ask for the button while it
  // is hidden, to check that it is.
  for (QPushButton *button : panel->findChildren<QPushButton *>())
    if (button->text().isEmpty() && !button->icon().isNull()) return button;
  return nullptr;
}

// Row and column of a widget in the preset grid; (-1, -1) when it is not there.
QPoint grid_cell(const QWidget *panel, QWidget *widget) {
  // The point holds the row in x and the column in y. Rows have three cells, so with both built-in
  // presets in front the first user preset stands at (0, 2) and the fourth at (1, 2).
  auto *grid = panel->findChild<QGridLayout *>("gridLayout");
  const int index = grid->indexOf(widget);
  if (index < 0) return {-1, -1};
  int row = 0, column = 0, row_span = 0, column_span = 0;
  grid->getItemPosition(index, &row, &column, &row_span, &column_span);
  return {row, column};
}

// Types `name` into the add dialog and confirms it; returns the warning shown, if any.
QString add_preset(QWidget *panel, const QString &name) {
  // Title and text are joined with "|", as in "添加预设配置|预设按钮名称不能重复。". An empty result means that the
  // name was accepted.
  QString warning;
  // Both answers are set up before the click, because the result is returned as soon as the click
  // is over and the dialogs must be done by then. Without a refusal this one finds no box and
  // `warning` stays empty.
  panel_test::answer_next<QMessageBox> refusal([&](QMessageBox *box) {
    warning = box->windowTitle() + "|" + box->text();
    box->button(QMessageBox::Ok)->click();
  });
  panel_test::answer_next<QInputDialog> dialog([&](QInputDialog *input) {
    auto *edit = input->findChild<QLineEdit *>();
    // Text arrives from the input method, as CJK text does.
    QInputMethodEvent typed;
    typed.setCommitString(name);
    // sendEvent() delivers at once, so the text is in the field before Return confirms it.
    QApplication::sendEvent(edit, &typed);
    QTest::keyClick(edit, Qt::Key_Return);
  });
  QTest::mouseClick(add_button(panel), Qt::LeftButton);
  return warning;
}

// Chooses "删除" in the context menu of a user preset's button; returns where the menu opened.
QPoint delete_by_menu(QPushButton *button) {
  // Filled in while the menu is open, and a null point if none appears.
  QPoint opened;
  panel_test::answer_next<QMenu> menu([&](QMenu *shown) {
    opened = shown->pos();
    QCOMPARE(shown->actions().size(), 1);
    QCOMPARE(shown->actions().first()->text(), QString("删除"));
    // Return triggers the highlighted entry, so the entry has to be made active first.
    shown->setActiveAction(shown->actions().first());
    QTest::keyClick(shown, Qt::Key_Return);
  });
  // A right click as the window system reports it.
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(40, 10), button->mapToGlobal(QPoint(40, 10)));
  QApplication::sendEvent(button, &click);
  return opened;
}

// A translator for an English interface: the two built-in names only.
class english_names : public QTranslator {
 public:
  // A QTranslator without a loaded file counts as empty, and installTranslator() sends no language
  // change for an empty one.
  bool isEmpty() const override { return false; }
  QString translate(const char *context, const char *source, const char *, int) const override {
    // The context is the class whose texts are looked up. Returning a null string means "not
    // translated here", so all other texts, the warnings among them, keep their Chinese source.
    if (qstrcmp(context, "frm_preview_beauty") != 0) return {};
    if (QString::fromUtf8(source) == "原生") return "Native";
    if (QString::fromUtf8(source) == "经典") return "Classic";
    return {};
  }
};

}  // namespace

// Tests of plain state build a local editor and never show it. Those that send clicks and keys, or
// look for user presets by button, use make_panel(). An editor reads the settings while it is
// built, so whatever a test stores beforehand must be written before that.
class frm_preview_beauty_test : public QObject {
  Q_OBJECT

  std::unique_ptr<frm_preview_beauty> panel;

  // Shown as an ordinary active window, so that clicks and keys reach it as on screen.
  void make_panel() {
    panel = std::make_unique<frm_preview_beauty>();
    // Replaces the popup flags, since a popup closes at a click outside it. It comes before show()
    // because changing the window flags hides a widget.
    panel->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    panel->show();
    panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
  }

 private slots:
  void initTestCase() {
    register_application_resources();
    register_translation_resources();
    prepare_application();
  }
  // Also runs before each data row, so no row sees presets that another one stored.
  void init() { forget_settings(); }
  void cleanup() { panel.reset(); }

  void the_form_names_its_widgets_with_their_texts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("class_name");
    QTest::addColumn<QString>("text");
    // An empty text means that the text is not checked, only the name and the exact class.
    // valBlusher shows 30 because a new editor stands on the native row.
    const QList<std::tuple<const char *, const char *, const char *>> widgets = {
        {"container", "QWidget", ""},
        {"lblBeautyConfig", "QLabel", "预设配置"},
        {"btnDefault", "QPushButton", "原生"},
        {"btnClassic", "QPushButton", "经典"},
        {"limitLabel", "QLabel", "同框美颜人数"},
        {"btnPeople1", "QPushButton", "单人"},
        {"btnPeople2", "QPushButton", "双人"},
        {"btnPeople3", "QPushButton", "多人"},
        {"titleBeauty", "QLabel", "美颜"},
        {"lblSmooth", "QLabel", "磨皮"},
        {"sliderSmooth", "focus_slider", ""},
        {"lblSharpen", "QLabel", "锐化"},
        {"lblWhiten", "QLabel", "美白"},
        {"titleShape", "QLabel", "美型"},
        {"lblThinFace", "QLabel", "瘦脸"},
        {"lblBigEye", "QLabel", "大眼"},
        {"titleMakeup", "QLabel", "美妆"},
        {"lblLipstick", "QLabel", "口红"},
        {"lblBlusher", "QLabel", "腮红"},
        {"sliderBlusher", "focus_slider", ""},
        {"valBlusher", "QLabel", "30"},
        {"btnReset", "QPushButton", "重置"},
    };
    for (const auto &[name, class_name, text] : widgets)
      QTest::newRow(name) << QString(name) << QString(class_name) << QString::fromUtf8(text);
  }
  void the_form_names_its_widgets_with_their_texts() {
    QFETCH(QString, name);
    QFETCH(QString, class_name);
    QFETCH(QString, text);
    frm_preview_beauty beauty;
    QWidget *found = beauty.findChild<QWidget *>(name);
    QVERIFY(found);
    QCOMPARE(QString(found->metaObject()->className()), class_name);
    if (!text.isEmpty()) QCOMPARE(panel_test::visible_text_of(found), text);
  }

  void a_new_editor_is_a_frameless_popup_on_the_native_preset() {
    frm_preview_beauty beauty;
    // Both sides are masked with the two flags together, so each of them has to be set.
    QCOMPARE(beauty.windowFlags() & (Qt::Popup | Qt::FramelessWindowHint), Qt::Popup | Qt::FramelessWindowHint);
    QVERIFY(beauty.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(beauty.width(), 318);
    QCOMPARE(beauty.minimumWidth(), 318);
    QVERIFY(!beauty.is_beauty_enabled());
    QCOMPARE(beauty.people_limit(), 1);
    // Values, sliders and labels are compared separately: a slider could move without its label or
    // the kept values following.
    QCOMPARE(beauty.params(), native_row);
    QCOMPARE(slider_values(&beauty), native_row);
    QCOMPARE(label_values(&beauty), native_row);
    QVERIFY(child<QPushButton>(&beauty, "btnDefault")->isChecked());
    QVERIFY(!child<QPushButton>(&beauty, "btnClassic")->isChecked());
    QVERIFY(child<QPushButton>(&beauty, "btnPeople1")->isChecked());
    // Without user presets the add button stands right behind the two built-in ones.
    QCOMPARE(grid_cell(&beauty, add_button(&beauty)), QPoint(0, 2));
    QCOMPARE(add_button(&beauty)->toolTip(), QString("添加预设配置"));
    QCOMPARE(add_button(&beauty)->size(), QSize(96, 32));
    QCOMPARE(add_button(&beauty)->iconSize(), QSize(20, 20));
    QCOMPARE(params_timer(&beauty)->interval(), 50);
    QVERIFY(params_timer(&beauty)->isSingleShot());
    // Starting on the native preset schedules no signal. A stored user preset does, as
    // a_stored_user_preset_current_is_applied_and_sent() checks.
    QVERIFY(!params_timer(&beauty)->isActive());
  }

  void the_switch_announces_only_a_change() {
    frm_preview_beauty beauty;
    QSignalSpy enabled(&beauty, &frm_preview_beauty::beauty_enabled_changed);
    // A new editor is off, so switching it off changes nothing. Of the two calls with true below,
    // only the first is a change.
    beauty.set_beauty_enabled(false);
    QCOMPARE(enabled.count(), 0);
    beauty.set_beauty_enabled(true);
    beauty.set_beauty_enabled(true);
    QCOMPARE(enabled.count(), 1);
    QCOMPARE(enabled.at(0).at(0).toBool(), true);
    QVERIFY(beauty.is_beauty_enabled());
  }

  void keys_on_a_slider_give_one_values_change_50_ms_after_the_last_step() {
    make_panel();
    QSignalSpy changed(panel.get(), &frm_preview_beauty::beauty_params_changed);
    auto *smooth = child<QSlider>(panel.get(), "sliderSmooth");
    auto *label = child<QLabel>(panel.get(), "valSmooth");
    // Near the left end of the groove, well away from the handle at 30. One page step takes the
    // value from 30 to 20 and gives the slider the focus.
    QTest::mouseClick(smooth, Qt::LeftButton, {}, QPoint(5, smooth->height() / 2));
    QVERIFY(smooth->hasFocus());
    // The click left of the handle paged the value down.
    const int start = smooth->value();
    QCOMPARE(start, 20);
    // Lets the click's own signal pass and then clears the spy, so that the count below belongs to
    // the keys alone.
    QVERIFY(changed.wait(1000));
    changed.clear();
    QStringList shown;
    QElapsedTimer since_last;
    for (int i = 0; i < 5; ++i) {
      // Restarted before each key, so the time is measured from the last step and not from the
      // first. A timer that did not start anew with each step would fire too early for the check
      // below.
      since_last.start();
      QTest::keyClick(smooth, Qt::Key_Right);
      shown << label->text();
      QVERIFY(params_timer(panel.get())->isActive());
    }
    QCOMPARE(shown, QStringList({"21", "22", "23", "24", "25"}));
    // The labels followed each key at once, from 21 to 25, while the signal still waits.
    QCOMPARE(changed.count(), 0);
    QVERIFY(changed.wait(1000));
    // The interval is 50; one millisecond of slack is left for rounding.
    QVERIFY2(since_last.elapsed() >= 49, qPrintable(QString::number(since_last.elapsed())));
    QCOMPARE(changed.count(), 1);
    const beauty_params_s sent = changed.at(0).at(0).value<beauty_params_s>();
    QCOMPARE(sent.smooth, 25);
    QCOMPARE(sent, panel->params());
    // Values of the native preset are stored under keys starting with "default_", and the current
    // preset under its Chinese source name.
    QCOMPARE(stored("beauty/default_smooth").toInt(), 25);
    QCOMPARE(stored("beauty/current_preset").toString(), QString("原生"));
  }

  void a_mouse_drag_and_the_wheel_move_a_focused_slider_and_coalesce() {
    make_panel();
    QSignalSpy changed(panel.get(), &frm_preview_beauty::beauty_params_changed);
    auto *whiten = child<QSlider>(panel.get(), "sliderWhiten");
    // The wheel over a slider nobody picked leaves it alone.
    child<QPushButton>(panel.get(), "btnReset")->setFocus();
    panel_test::turn_wheel(whiten, 1);
    QCOMPARE(whiten->value(), 10);

    // The slider's own method for filling this option is protected, so it is filled by hand. The
    // style needs the range and the position to tell where the handle is at value 10; the press
    // must hit the handle, or it would page instead of drag.
    QStyleOptionSlider option;
    option.initFrom(whiten);
    option.orientation = Qt::Horizontal;
    option.minimum = whiten->minimum();
    option.maximum = whiten->maximum();
    option.sliderPosition = option.sliderValue = whiten->value();
    const QPoint handle =
        whiten->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, whiten).center();
    const int y = handle.y();
    QTest::mousePress(whiten, Qt::LeftButton, {}, handle);
    // Moves in steps of 10 pixels, each changing the value on the way to 100, and still only one
    // signal is expected.
    for (int x = handle.x(); x <= whiten->width() - 1; x += 10) QTest::mouseMove(whiten, QPoint(x, y));
    QTest::mouseRelease(whiten, Qt::LeftButton, {}, QPoint(whiten->width() - 1, y));
    QVERIFY(whiten->hasFocus());
    QCOMPARE(whiten->value(), 100);
    QCOMPARE(child<QLabel>(panel.get(), "valWhiten")->text(), QString("100"));
    QVERIFY(changed.wait(1000));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<beauty_params_s>().whiten, 100);

    // The press gave the slider the focus, so the wheel now counts. How far two notches go depends
    // on style and wheel settings, so only the direction is fixed and the signal is compared with
    // what the slider shows.
    QVERIFY(panel_test::turn_wheel(whiten, -2));
    QVERIFY(whiten->value() < 100);
    QVERIFY(changed.wait(1000));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).value<beauty_params_s>().whiten, whiten->value());
  }

  void a_people_click_stores_the_limit_in_the_current_preset_at_once() {
    make_panel();
    QSignalSpy limits(panel.get(), &frm_preview_beauty::people_limit_changed);
    QSignalSpy changed(panel.get(), &frm_preview_beauty::beauty_params_changed);
    QTest::mouseClick(child<QPushButton>(panel.get(), "btnPeople3"), Qt::LeftButton);
    // Announced within the click itself. The limit is not one of the seven values, so it neither
    // starts their timer nor waits for it.
    QCOMPARE(limits.count(), 1);
    QCOMPARE(limits.at(0).at(0).toInt(), 3);
    QCOMPARE(panel->people_limit(), 3);
    QVERIFY(!params_timer(panel.get())->isActive());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(stored("beauty/default_people_limit").toInt(), 3);
    QVERIFY(!child<QPushButton>(panel.get(), "btnPeople1")->isChecked());
  }

  void set_people_limit_clamps_and_announces() {
    frm_preview_beauty beauty;
    QSignalSpy limits(&beauty, &frm_preview_beauty::people_limit_changed);
    // Pairs of given and kept: the limit stays within 1 to 3, so 7 becomes 3 and -4 becomes 1.
    const QList<std::pair<int, int>> cases = {{0, 1}, {2, 2}, {7, 3}, {-4, 1}, {3, 3}};
    for (const auto &[given, kept] : cases) {
      beauty.set_people_limit(given);
      QCOMPARE(beauty.people_limit(), kept);
      QCOMPARE(limits.last().at(0).toInt(), kept);
      QVERIFY(child<QPushButton>(&beauty, qPrintable(QString("btnPeople%1").arg(kept)))->isChecked());
    }
    // One signal for each call. The first one keeps the limit at 1, where it already was, and is
    // announced all the same, unlike an unchanged beauty switch.
    QCOMPARE(limits.count(), cases.size());
  }

  void choosing_classic_applies_its_values_and_an_equal_preset_sends_no_values() {
    make_panel();
    QSignalSpy limits(panel.get(), &frm_preview_beauty::people_limit_changed);
    QSignalSpy changed(panel.get(), &frm_preview_beauty::beauty_params_changed);
    QTest::mouseClick(child<QPushButton>(panel.get(), "btnClassic"), Qt::LeftButton);
    // Sliders and values change within the click; only the signal waits for the timer.
    QCOMPARE(slider_values(panel.get()), classic_row);
    QCOMPARE(panel->params(), classic_row);
    QVERIFY(child<QPushButton>(panel.get(), "btnClassic")->isChecked());
    QVERIFY(!child<QPushButton>(panel.get(), "btnDefault")->isChecked());
    QCOMPARE(limits.count(), 1);
    QVERIFY(changed.wait(1000));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<beauty_params_s>(), classic_row);
    QCOMPARE(stored("beauty/current_preset").toString(), QString("经典"));

    // Clicking the current preset again moves no slider: the people limit only.
    QTest::mouseClick(child<QPushButton>(panel.get(), "btnClassic"), Qt::LeftButton);
    QVERIFY(child<QPushButton>(panel.get(), "btnClassic")->isChecked());
    QCOMPARE(limits.count(), 2);
    QVERIFY(!params_timer(panel.get())->isActive());
    QCOMPARE(changed.count(), 1);
  }

  void a_user_preset_is_added_by_name_and_the_fourth_hides_the_add_button() {
    make_panel();
    // A new preset copies what the editor shows at that moment. The limit of 2 set here, and the
    // native values, are what the stored preset must hold below.
    QTest::mouseClick(child<QPushButton>(panel.get(), "btnPeople2"), Qt::LeftButton);
    // Spaces around the name are cut off, so button, tool tip and settings all have "晨会".
    QCOMPARE(add_preset(panel.get(), "  晨会  "), QString());
    QPushButton *first = preset_button(panel.get(), "晨会");
    QVERIFY(first);
    // Adding a preset does not select it: the native one stays current.
    QVERIFY(!first->isChecked());
    QVERIFY(child<QPushButton>(panel.get(), "btnDefault")->isChecked());
    QCOMPARE(first->toolTip(), QString("晨会"));
    QCOMPARE(first->size(), QSize(96, 32));
    // The new button takes the cell where the add button was, which moves on to the start of the
    // next row.
    QCOMPARE(grid_cell(panel.get(), first), QPoint(0, 2));
    QCOMPARE(grid_cell(panel.get(), add_button(panel.get())), QPoint(1, 0));
    QCOMPARE(stored_preset_names(), QStringList{"晨会"});
    // QSettings numbers array elements from 1 in its keys, so presets/1 is the first preset.
    QCOMPARE(stored("beauty/presets/1/people_limit").toInt(), 2);
    QCOMPARE(stored("beauty/presets/1/smooth").toInt(), native_row.smooth);

    for (const QString name : {"B", "C", "D"}) QCOMPARE(add_preset(panel.get(), name), QString());
    // D is the sixth button after two built-in ones and three presets, which puts it in the last
    // cell of the second row.
    QCOMPARE(grid_cell(panel.get(), preset_button(panel.get(), "D")), QPoint(1, 2));
    QVERIFY(!add_button(panel.get())->isVisible());
    QCOMPARE(stored_preset_names(), QStringList({"晨会", "B", "C", "D"}));

    delete_by_menu(preset_button(panel.get(), "B"));
    QTRY_VERIFY(!preset_button(panel.get(), "B"));
    QVERIFY(add_button(panel.get())->isVisible());
    // The buttons behind the deleted one move up: C goes from (1, 1) to (1, 0). The stored array
    // closes its gap in the same way.
    QCOMPARE(grid_cell(panel.get(), preset_button(panel.get(), "C")), QPoint(1, 0));
    QCOMPARE(stored_preset_names(), QStringList({"晨会", "C", "D"}));
  }

  void names_that_are_empty_built_in_or_taken_are_refused_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("warning");
    // Three of the four rows carry extra spaces, because names are trimmed before they are
    // checked: "   " counts as empty and "晨会 " as taken.
    QTest::newRow("empty") << "   "
                           << "预设按钮名称不能为空。";
    QTest::newRow("native with spaces") << " 原生 "
                                        << "预设按钮名称不能使用原生。";
    QTest::newRow("classic") << "经典"
                             << "预设按钮名称不能使用经典。";
    QTest::newRow("taken") << "晨会 "
                           << "预设按钮名称不能重复。";
  }
  void names_that_are_empty_built_in_or_taken_are_refused() {
    QFETCH(QString, typed);
    QFETCH(QString, warning);
    make_panel();
    // Stored first so that the "taken" row has something to collide with. The list at the end
    // shows that a refused name leaves it untouched.
    QCOMPARE(add_preset(panel.get(), "晨会"), QString());
    QCOMPARE(add_preset(panel.get(), typed), "添加预设配置|" + warning);
    QCOMPARE(stored_preset_names(), QStringList{"晨会"});
  }

  void an_english_interface_refuses_the_english_built_in_names() {
    english_names english;
    // In place before the panel is built, so the built-in buttons are made with the English names.
    QCoreApplication::installTranslator(&english);
    make_panel();
    QCOMPARE(add_preset(panel.get(), "Native"), "添加预设配置|预设按钮名称不能使用原生。");
    QCOMPARE(add_preset(panel.get(), "Classic"), "添加预设配置|预设按钮名称不能使用经典。");
    // With the built-in presets shown as Native and Classic, the Chinese name is free for a user
    // preset.
    QCOMPARE(add_preset(panel.get(), "原生"), QString());
    QCoreApplication::removeTranslator(&english);
    // The stored name of the shown built-in preset stays the source name.
    QCOMPARE(stored("beauty/current_preset").toString(), QString("原生"));
  }

  void reset_gives_a_current_user_preset_the_classic_row_and_one_person() {
    make_panel();
    QCOMPARE(add_preset(panel.get(), "mine"), QString());
    // The new preset starts as a copy of the native row with one person; choosing three people
    // then makes the limit differ, so the reset has something to undo.
    QTest::mouseClick(preset_button(panel.get(), "mine"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(panel.get(), "btnPeople3"), Qt::LeftButton);
    QSignalSpy limits(panel.get(), &frm_preview_beauty::people_limit_changed);
    QSignalSpy changed(panel.get(), &frm_preview_beauty::beauty_params_changed);
    QTest::mouseClick(child<QPushButton>(panel.get(), "btnReset"), Qt::LeftButton);
    // A user preset has no shipped values of its own and gets Classic's, so smooth goes from 30 to
    // 40 and the limit from 3 to 1.
    QCOMPARE(panel->params(), classic_row);
    QCOMPARE(panel->people_limit(), 1);
    QCOMPARE(limits.count(), 1);
    QVERIFY(changed.wait(1000));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(stored("beauty/presets/1/smooth").toInt(), classic_row.smooth);
    QCOMPARE(stored("beauty/presets/1/people_limit").toInt(), 1);
    QCOMPARE(stored("beauty/current_preset").toString(), QString("mine"));
    // 原生 kept its values.
    QCOMPARE(stored("beauty/default_smooth").toInt(), native_row.smooth);
  }

  void deleting_the_current_user_preset_selects_native_first() {
    // 77 and 2 differ from the shipped 30 and 1, so the checks below can tell native's stored
    // values from its shipped ones.
    store("beauty/default_smooth", 77);
    store("beauty/default_people_limit", 2);
    make_panel();
    QCOMPARE(add_preset(panel.get(), "mine"), QString());
    QPushButton *mine = preset_button(panel.get(), "mine");
    QTest::mouseClick(mine, Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(panel.get(), "btnPeople3"), Qt::LeftButton);
    QSignalSpy limits(panel.get(), &frm_preview_beauty::people_limit_changed);
    const QPoint opened = delete_by_menu(mine);
    // The menu opens at the button's bottom-left corner, wherever the click was.
    QCOMPARE(opened, mine->mapToGlobal(QPoint(0, mine->height())));
    QCOMPARE(panel->params().smooth, 77);
    QCOMPARE(panel->people_limit(), 2);
    QCOMPARE(limits.count(), 1);
    QVERIFY(child<QPushButton>(panel.get(), "btnDefault")->isChecked());
    QTRY_VERIFY(!preset_button(panel.get(), "mine"));
    QCOMPARE(stored_preset_names(), QStringList());
    // The array is written with a size of 0, so no element of an earlier, longer list is read
    // again.
    QCOMPARE(stored("beauty/presets/size").toInt(), 0);
    QCOMPARE(stored("beauty/current_preset").toString(), QString("原生"));
  }

  void loading_clamps_limits_skips_bad_names_and_falls_back_to_native() {
    // " dup " is trimmed and its limit of 0 becomes 1. The element without a name and the second
    // "dup" are skipped, so the first of two equal names wins. "big" has no values, and its limit
    // of 7 becomes 3.
    store_presets(
        {{" dup ", {1, 2, 3, 4, 5, 6, 7}, 0}, {"", {}, 2}, {"dup", {9, 9, 9, 9, 9, 9, 9}, 3}, {"big", {}, 7, false}});
    store("beauty/default_people_limit", 0);
    store("beauty/default_smooth", 150);
    store("beauty/default_sharpen", "many");
    store("beauty/classic_people_limit", 9);
    store("beauty/current_preset", "gone");
    make_panel();
    QVERIFY(preset_button(panel.get(), "dup"));
    QVERIFY(preset_button(panel.get(), "big"));
    // Two built-in presets, three people buttons, two user presets, the reset button and the add
    // button: nine, so the skipped elements have left no hidden button either.
    QCOMPARE(panel->findChildren<QPushButton *>().size(), 2 + 3 + 2 + 1 + 1);
    QVERIFY(child<QPushButton>(panel.get(), "btnDefault")->isChecked());
    QCOMPARE(panel->people_limit(), 1);
    // 150 stops at the slider's end, and what the slider shows is what the editor sends.
    QCOMPARE(child<QSlider>(panel.get(), "sliderSmooth")->value(), 100);
    QCOMPARE(panel->params().smooth, 100);
    QCOMPARE(child<QLabel>(panel.get(), "valSmooth")->text(), QString("100"));
    // "many" is no number and reads as 0, not as the shipped 10; the shipped row stands in only
    // for values that are absent.
    QCOMPARE(panel->params().sharpen, 0);
    QVERIFY(!params_timer(panel.get())->isActive());

    QTest::mouseClick(child<QPushButton>(panel.get(), "btnClassic"), Qt::LeftButton);
    QCOMPARE(panel->people_limit(), 3);
    QTest::mouseClick(preset_button(panel.get(), "dup"), Qt::LeftButton);
    QCOMPARE(panel->params(), beauty_params_s({1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(panel->people_limit(), 1);
    QTest::mouseClick(preset_button(panel.get(), "big"), Qt::LeftButton);
    QCOMPARE(panel->people_limit(), 3);
    // An element without values gets the shipped native row.
    QCOMPARE(panel->params(), native_row);
  }

  void a_stored_user_preset_current_is_applied_and_sent() {
    store_presets({{"mine", {5, 6, 7, 8, 9, 10, 11}, 2}});
    store("beauty/current_preset", "mine");
    // Built without make_panel(), whose wait would run the event loop and could let the timer fire
    // before it is looked at. The fixture owns the editor from the next line on.
    auto *beauty = new frm_preview_beauty;
    panel.reset(beauty);
    QCOMPARE(beauty->params(), beauty_params_s({5, 6, 7, 8, 9, 10, 11}));
    QCOMPARE(beauty->people_limit(), 2);
    QVERIFY(params_timer(beauty)->isActive());
    // Connecting after construction is early enough, because the values leave only when the timer
    // fires.
    QSignalSpy changed(beauty, &frm_preview_beauty::beauty_params_changed);
    QVERIFY(changed.wait(1000));
    QCOMPARE(changed.at(0).at(0).value<beauty_params_s>(), beauty_params_s({5, 6, 7, 8, 9, 10, 11}));
    QCOMPARE(stored("beauty/current_preset").toString(), QString("mine"));
  }

  void two_editors_never_lose_each_others_presets() {
    make_panel();
    frm_preview_beauty other;
    other.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Has to be shown because preset_button() passes over buttons that are not visible.
    other.show();
    QCOMPARE(add_preset(panel.get(), "first"), QString());
    QCOMPARE(add_preset(&other, "second"), QString());
    // Each editor shows both, and a name taken in one is taken in the other.
    QVERIFY(preset_button(panel.get(), "second"));
    QVERIFY(preset_button(&other, "first"));
    QCOMPARE(add_preset(&other, "first"), "添加预设配置|预设按钮名称不能重复。");
    QCOMPARE(stored_preset_names(), QStringList({"first", "second"}));

    // A slider change in one editor and a people click in the other keep both presets.
    QTest::mouseClick(preset_button(&other, "second"), Qt::LeftButton);
    // The other editor stands on "second", the second array element, while `panel` still stands on
    // native. Each stores a change to its own preset, and neither may write back an outdated list.
    QTest::mouseClick(child<QPushButton>(&other, "btnPeople2"), Qt::LeftButton);
    child<QSlider>(panel.get(), "sliderBlusher")->setFocus();
    QTest::keyClick(child<QSlider>(panel.get(), "sliderBlusher"), Qt::Key_Left);
    QCOMPARE(stored_preset_names(), QStringList({"first", "second"}));
    QCOMPARE(stored("beauty/presets/2/people_limit").toInt(), 2);
    QCOMPARE(stored("beauty/default_blusher").toInt(), native_row.blusher - 1);

    // Deleting in one editor removes the button in the other, which leaves the deleted preset.
    QSignalSpy other_limits(&other, &frm_preview_beauty::people_limit_changed);
    delete_by_menu(preset_button(panel.get(), "second"));
    QTRY_VERIFY(!preset_button(&other, "second"));
    QVERIFY(child<QPushButton>(&other, "btnDefault")->isChecked());
    QCOMPARE(other_limits.count(), 1);
    // The native values are common to both editors: the other one falls back to native and gets
    // the blusher of 29 that was set in `panel`.
    QCOMPARE(other.params().blusher, native_row.blusher - 1);
    QCOMPARE(stored_preset_names(), QStringList{"first"});

    // A new editor made while these live starts from the same presets.
    frm_preview_beauty third;
    bool has_first = false;
    // The third editor is never shown, so its buttons are searched by text alone, without the
    // visibility test of preset_button().
    for (QPushButton *button : third.findChildren<QPushButton *>()) has_first |= button->text() == "first";
    QVERIFY(has_first);
  }

  void reset_presets_removes_user_presets_and_sends_native() {
    make_panel();
    for (const QString name : {"A", "B", "C", "D"}) QCOMPARE(add_preset(panel.get(), name), QString());
    // The presets are copies of the native row, so choosing C moves no slider and starts no signal
    // that could be mistaken for the one from the reset.
    QTest::mouseClick(preset_button(panel.get(), "C"), Qt::LeftButton);
    QVERIFY(!add_button(panel.get())->isVisible());
    QSignalSpy limits(panel.get(), &frm_preview_beauty::people_limit_changed);
    QSignalSpy changed(panel.get(), &frm_preview_beauty::beauty_params_changed);
    panel->reset_presets();
    QCOMPARE(limits.count(), 1);
    QCOMPARE(limits.at(0).at(0).toInt(), 1);
    QVERIFY(changed.wait(1000));
    // Sent once although the values were native before, so that a listener gets the values after
    // every reset.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<beauty_params_s>(), native_row);
    QTRY_VERIFY(!preset_button(panel.get(), "A"));
    QVERIFY(add_button(panel.get())->isVisible());
    QCOMPARE(grid_cell(panel.get(), add_button(panel.get())), QPoint(0, 2));
    QVERIFY(child<QPushButton>(panel.get(), "btnDefault")->isChecked());
    QCOMPARE(stored_preset_names(), QStringList());
    // The reset covers Classic too, although the editor never stood on it here.
    QCOMPARE(stored("beauty/classic_smooth").toInt(), classic_row.smooth);
  }

  void the_popup_opens_below_its_anchor_and_stays_on_the_screen() {
    frm_preview_beauty beauty;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Taken before the popup is shown; the expected position near the corner is worked out from
    // it.
    const QSize size = beauty.sizeHint();
    QWidget host;
    host.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    host.setGeometry(area.left() + 10, area.top() + 10, 40, 20);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    beauty.show_popup(&host);
    QVERIFY(beauty.isVisible());
    // Four pixels below the anchor: the host is 20 high, so the popup starts 24 pixels under the
    // host's top edge.
    QCOMPARE(beauty.pos(), host.mapToGlobal(QPoint(0, host.height() + 4)));
    // A second call on an open popup closes it, so the anchor's button can simply call it each
    // time.
    beauty.show_popup(&host);
    QVERIFY(!beauty.isVisible());

    // Near the bottom right corner: above the anchor, left of the area's right edge.
    host.move(area.right() - 50, area.bottom() - 30);
    // A window move may be reported late, and the popup is placed from the host's real position,
    // so the test waits for it.
    QTRY_COMPARE(host.pos(), QPoint(area.right() - 50, area.bottom() - 30));
    beauty.show_popup(&host);
    // The popup keeps 4 pixels from the right edge, and its bottom ends 4 pixels above the host,
    // because there is no room below.
    QCOMPARE(beauty.pos(), QPoint(area.right() - size.width() - 4, host.mapToGlobal(QPoint()).y() - size.height() - 4));
    beauty.hide_popup();
    QVERIFY(!beauty.isVisible());

    // On a screen smaller than the popup whose area starts right of and below the computed
    // point, the popup stays 4 pixels inside the area's left and top edges.
    QScreen *small = nullptr;
    // The screen's name comes from the configuration file chosen before main() at the top.
    for (QScreen *screen : QGuiApplication::screens())
      if (screen->name() == "small") small = screen;
    QVERIFY(small);
    const QRect tight = small->availableGeometry();
    host.move(tight.topLeft() + QPoint(10, 10));
    QTRY_COMPARE(host.pos(), tight.topLeft() + QPoint(10, 10));
    beauty.show_popup(&host);
    QCOMPARE(beauty.pos(), tight.topLeft() + QPoint(4, 4));
  }

  void pictures_and_texts_of_the_popup_data() {
    QTest::addColumn<QString>("language");
    for (const char *language : {"zh_CN", "zh_TW", "en"}) QTest::newRow(language) << QString(language);
  }
  void pictures_and_texts_of_the_popup() {
    QFETCH(QString, language);
    interface_language translation(language);
    QVERIFY(translation.loaded);
    make_panel();
    // The preset keeps its Chinese name in all three languages, so the glyph check covers a user's
    // CJK text in the English interface as well.
    QCOMPARE(add_preset(panel.get(), "晨会"), QString());
    // Selected so that the saved picture shows a user preset in its checked look.
    QTest::mouseClick(preset_button(panel.get(), "晨会"), Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    QCOMPARE(panel_test::texts_with_missing_glyphs(panel.get()), QStringList());
    QCOMPARE(panel_test::texts_that_do_not_fit(panel.get()), QStringList());
    panel_test::save_picture(panel.get(), "frm_preview_beauty_" + language);
  }
};

// The moc output is included last because it needs the complete test class, which no header
// declares.
SUITE_QTEST_MAIN(frm_preview_beauty_test)
#include "frm_preview_beauty_test.moc"
