// The background panel through its real form, as a user meets it: the exclusive switches and the
// order of their signals, the strength slider by keys and wheel with the clamp written back, the
// gallery with pictures imported through the file dialog and deleted through the context menu,
// the folder "backgrounds" as the only place files are taken from and deleted in, the factory
// reset, and the view model bound to the panel.
#include "frm_main_background.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QScopeGuard>
#include <QTest>
#include <QTranslator>

#include <cstdlib>
#include <memory>

#include "fake_device_manager.h"
#include "input_events.h"
#include "modal_driver.h"
#include "qtest_main.h"
#include "recording_effect_target.h"
#include "register_resources.h"
#include "register_translations.h"
#include "viewmodels/camera_view_model.h"
#include "visible_text_check.h"

namespace {

// The three built-in pictures. Their ":/" prefix marks a Qt resource path, and user_pictures()
// relies on that prefix to tell them from files on disk.
const QString office = QStringLiteral(":/resources/background/office.jpg");
const QString parlor = QStringLiteral(":/resources/background/parlor.jpg");
const QString outdoor = QStringLiteral(":/resources/background/outdoor.jpg");

// Everything the tests write to disk lies below COMPAT_ROOT, so the variable has to be set before
// the suite runs.
QString root() { return QString::fromLocal8Bit(std::getenv("COMPAT_ROOT")); }
// Has to agree with XDG_DATA_HOME, which initTestCase() sets to the same "share" folder. Otherwise
// store() and the panel would work on different files.
QString data_folder() { return root() + "/share/VelkClient"; }
QString backgrounds() { return data_folder() + "/backgrounds"; }
QString settings_path() { return data_folder() + "/config.ini"; }

// Settings are read when a form is constructed, so call this before make_panel() or before a local
// form is declared. The QSettings object goes out of scope here, and its destructor writes the
// value to the file.
void store(const QString &key, const QVariant &value) {
  QDir().mkpath(data_folder());
  QSettings settings(settings_path(), QSettings::IniFormat);
  settings.setValue("background/" + key, value);
}
// Opens the file anew on each call. A key that was never written comes back as an invalid
// QVariant, which converts to false, 0 or an empty list.
QVariant stored(const QString &key) {
  QSettings settings(settings_path(), QSettings::IniFormat);
  return settings.value("background/" + key);
}

// A small picture file of one colour.
QString make_picture(const QString &path, QColor colour = Qt::darkCyan) {
  // QImage::save() does not create folders, so the parent has to exist first.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(64, 40, QImage::Format_RGB32);
  image.fill(colour);
  // The format is passed explicitly because QImage cannot derive one from a name without a suffix:
  // "pictures/plain" is written as JPG, and so is "Holiday.JPG".
  const QString suffix = QFileInfo(path).suffix().toLower();
  image.save(path, suffix == "png" ? "PNG" : "JPG");
  return path;
}

// Searches the whole tree below the parent and matches subclasses too, so asking for a QSlider
// finds the focus_slider. Returns null when no object has that name and type.
template <typename T = QWidget>
T *child(const QWidget *parent, const char *name) {
  return parent->findChild<T *>(QString::fromLatin1(name));
}

// Every signal of the panel as text, in emission order.
struct signal_log {
  // The connections capture this log and have no context object, so they last as long as the
  // panel. The panel must not emit once the log is gone, and the log must not be moved or copied.
  // Booleans are formatted as numbers, giving "bokeh(1)" or "bokeh(0)".
  explicit signal_log(frm_main_background &panel) {
    QObject::connect(&panel, &frm_main_background::bokeh_enabled_changed,
                     [this](bool on) { entries << QStringLiteral("bokeh(%1)").arg(on); });
    QObject::connect(&panel, &frm_main_background::background_replace_enabled_changed,
                     [this](bool on) { entries << QStringLiteral("replace(%1)").arg(on); });
    QObject::connect(&panel, &frm_main_background::bokeh_value_changed,
                     [this](int value) { entries << QStringLiteral("value(%1)").arg(value); });
    QObject::connect(&panel, &frm_main_background::background_path_changed,
                     [this](const QString &path) { entries << "path(" + path + ")"; });
  }
  // Hands over the entries and empties the log, so the next comparison covers only what was
  // emitted since this call.
  QStringList take() {
    QStringList taken = entries;
    entries.clear();
    return taken;
  }
  QStringList entries;
};

}  // namespace

// Each test starts from an empty settings file and no "backgrounds" folder, which init() ensures.
// Tests that need focus, clicks or visibility use the shared panel from make_panel(); those that
// only check loaded state build a local form that is never shown. A slot ending in "_data"
// supplies the rows for the test of the same name.
class frm_main_background_test : public QObject {
  Q_OBJECT

  std::unique_ptr<frm_main_background> panel;

  // Shown as an active window with its content open, as a user meets it.
  void make_panel() {
    // The stored settings are loaded in this constructor, so a test prepares them before calling
    // make_panel().
    panel = std::make_unique<frm_main_background>();
    panel->resize(360, 248);
    panel->show();
    panel->activateWindow();
    // Keys and focus need an active window. A failed QVERIFY in a helper returns from the helper
    // only: the test is marked as failed, but its remaining lines still run.
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
    // The content starts closed. Without this click, isVisible() would be false for everything
    // inside it, whatever the switches say.
    QTest::mouseClick(child<QPushButton>(panel.get(), "btnBgReplace"), Qt::LeftButton);
  }
  QCheckBox *blur_switch() { return child<QCheckBox>(panel.get(), "chkBokeh"); }
  QCheckBox *replace_switch() { return child<QCheckBox>(panel.get(), "chkBgReplace"); }
  QSlider *strength() { return child<QSlider>(panel.get(), "sliderBokehValue"); }
  void click(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center()); }

  // The picture buttons by their "backgroundPath", with the add button under "add".
  QMap<QString, QPushButton *> gallery() {
    // QMap sorts by key, so keys() gives office, outdoor, parlor, "add", which is not the order on
    // screen; paths starting with "/" come before them all. Hidden buttons are found as well,
    // which lets a test ask about the add button while it is not shown. Fetch the map again after
    // an import or a deletion.
    QMap<QString, QPushButton *> buttons;
    for (QPushButton *button : child(panel.get(), "hlayAddBgImg")->findChildren<QPushButton *>()) {
      const QString path = button->property("backgroundPath").toString();
      buttons.insert(path.isEmpty() ? QStringLiteral("add") : path, button);
    }
    return buttons;
  }
  // The result holds the row in x and the column in y, so QPoint(1, 0) is the first cell of the
  // second row.
  QPoint cell_of(QWidget *widget) {
    auto *grid = child<QGridLayout>(panel.get(), "gridLayout");
    const int index = grid->indexOf(widget);
    // A widget that is not in the grid gives (-1, -1); the add button is in that state while three
    // user pictures are present.
    if (index < 0) return {-1, -1};
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    return {row, column};
  }
  QStringList user_pictures() {
    QStringList paths;
    for (const QString &path : gallery().keys())
      if (!path.startsWith(":/") && path != "add") paths << path;
    return paths;
  }
  // Imports `source` through the add button and the file dialog.
  void import_picture(const QString &source) {
    // Has to be set up before the click, because the dialog is opened and answered while the click
    // is still being handled.
    panel_test::answer_next<QFileDialog> dialog([source](QFileDialog *shown) {
      shown->selectFile(source);
      // accept() is protected in QFileDialog, so it is invoked by name through the meta-object
      // system.
      QMetaObject::invokeMethod(shown, "accept");
    });
    QTest::mouseClick(gallery().value("add"), Qt::LeftButton);
    // Fails when the click opened no file dialog at all, for example because the add button was
    // hidden.
    QVERIFY(dialog.answered());
  }
  // Deletes a user picture through its context menu, answering the question with `answer`.
  void delete_picture(const QString &path, QMessageBox::StandardButton answer) {
    QString question;
    // Both answers are prepared before the event is sent. The menu comes first and choosing its
    // entry opens this question, all within the one sendEvent() call below.
    panel_test::answer_next<QMessageBox> box([&](QMessageBox *shown) {
      question = shown->windowTitle() + "|" + shown->text();
      shown->button(answer)->click();
    });
    QPushButton *button = gallery().value(path);
    QVERIFY(button);
    const QPoint at(10, 12);
    QPoint opened;
    panel_test::answer_next<QMenu> menu([&](QMenu *shown) {
      // The position is noted while the menu is open and compared after the event has returned.
      opened = shown->pos();
      QCOMPARE(shown->actions().size(), 1);
      QCOMPARE(shown->actions().first()->text(), QString("删除"));
      // Return triggers the active action, so the entry has to be made active first.
      shown->setActiveAction(shown->actions().first());
      QTest::keyClick(shown, Qt::Key_Return);
    });
    // Mapped before the event, since a confirmed deletion rearranges the gallery.
    const QPoint global = button->mapToGlobal(at);
    // A right click as the window system reports it; the menu opens where it was.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, global);
    QApplication::sendEvent(button, &click);
    QCOMPARE(opened, global);
    QCOMPARE(question, QString("删除背景|确定删除该自定义背景吗？"));
  }

 private slots:
  void initTestCase() {
    register_application_resources();
    register_translation_resources();
    // Qt takes the user's data folder from this variable on Linux. It is set before any form
    // exists, so the panel's files land below the test root and not in the real home folder.
    qputenv("XDG_DATA_HOME", (root() + "/share").toLocal8Bit());
    // The labels are Chinese, so the checks for missing glyphs and fitting text depend on a font
    // that covers them.
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei")));
  }
  void init() {
    QFile::remove(settings_path());
    QDir(backgrounds()).removeRecursively();
    // The failed-copy test leaves a plain file under the folder's name. removeRecursively() does
    // not remove a plain file, so it is removed separately; on a folder this call does nothing.
    QFile::remove(backgrounds());
  }
  // Qt Test also calls this after a test that stopped early, so no panel survives into the next
  // init(), which deletes the files it was using.
  void cleanup() { panel.reset(); }

  void the_form_names_its_widgets_with_their_texts() {
    frm_main_background form;
    const QList<std::tuple<const char *, const char *, QString>> widgets = {
        {"btnBgReplace", "QPushButton", ""},
        {"widget", "QWidget", ""},
        {"hlayBackGorundTip", "QWidget", ""},
        {"lblEyeContactTip", "QLabel",
         "背景虚化与背景替换需要较强的GPU性能显卡和CPU，当性能比较差时会卡顿延时掉帧等情况，请悉知！"},
        {"lblBokeh", "QLabel", "背景虚化"},
        {"chkBokeh", "QCheckBox", ""},
        {"lblBgReplace", "QLabel", "背景替换"},
        {"chkBgReplace", "QCheckBox", ""},
        {"hlayBokehValue", "QWidget", ""},
        {"lblBokehValue", "QLabel", "虚化强度"},
        {"sliderBokehValue", "focus_slider", ""},
        {"hlayAddBgImg", "QWidget", ""},
    };
    for (const auto &[name, class_name, text] : widgets) {
      QWidget *found = child(&form, name);
      QVERIFY2(found, name);
      // metaObject() reports the most derived class, so a plain QSlider in place of the
      // focus_slider fails here, although child<QSlider>() would still find it.
      QCOMPARE(QString(found->metaObject()->className()), QString(class_name));
      QCOMPARE(panel_test::visible_text_of(found), text);
    }
    QCOMPARE(form.maximumWidth(), 360);
    QCOMPARE(child<QPushButton>(&form, "btnBgReplace")->height(), 50);
    QCOMPARE(child<QSlider>(&form, "sliderBokehValue")->minimum(), 1);
    QCOMPARE(child<QSlider>(&form, "sliderBokehValue")->maximum(), 32);
    QStringList header_texts;
    // The title is a label inside the button, which is why the button itself is listed with an
    // empty text above.
    for (QLabel *label : child(&form, "btnBgReplace")->findChildren<QLabel *>()) header_texts << label->text();
    QVERIFY(header_texts.contains("画面背景"));
    // The form is never shown, so isVisible() would be false for every widget. isHidden() looks at
    // the widget's own state and works here.
    QVERIFY(child(&form, "widget")->isHidden());
  }

  void the_class_declares_its_four_signals_in_order_and_no_slots() {
    const QMetaObject &meta = frm_main_background::staticMetaObject;
    QStringList methods;
    // Starting at methodOffset() leaves out the methods inherited from QWidget. moc lists methods
    // in declaration order with signals first, so reordering the signals or adding a slot changes
    // the compared list.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
      const QMetaMethod method = meta.method(i);
      methods << QString(method.methodSignature()) + (method.methodType() == QMetaMethod::Signal ? "" : " (slot)");
    }
    QCOMPARE(methods, QStringList({"bokeh_enabled_changed(bool)", "background_replace_enabled_changed(bool)",
                                   "bokeh_value_changed(int)", "background_path_changed(QString)"}));
  }

  void the_header_opens_and_closes_the_content_with_its_arrow() {
    make_panel();
    QLabel *arrow = nullptr;
    // The header has a title label and an arrow label; the arrow is the one without text.
    for (QLabel *label : child(panel.get(), "btnBgReplace")->findChildren<QLabel *>())
      if (label->text().isEmpty()) arrow = label;
    QVERIFY(arrow);
    QCOMPARE(arrow->size(), QSize(20, 20));
    QVERIFY(child(panel.get(), "widget")->isVisible());
    QCOMPARE(arrow->pixmap().toImage(), QPixmap(":/resources/control/collapse.png").toImage());
    // make_panel() opened the content with the mouse, so closing it by Space covers the keyboard
    // as well.
    QTest::keyClick(child<QPushButton>(panel.get(), "btnBgReplace"), Qt::Key_Space);
    QVERIFY(child(panel.get(), "widget")->isHidden());
    QCOMPARE(arrow->pixmap().toImage(), QPixmap(":/resources/control/expand.png").toImage());
    // Two null images compare equal, so a missing resource would pass the comparison above without
    // this check.
    QVERIFY(!arrow->pixmap().isNull());
  }

  void an_empty_settings_file_gives_both_switches_off_strength_15_and_the_office_picture() {
    make_panel();
    QVERIFY(!panel->is_bokeh_enabled());
    QVERIFY(!panel->is_background_replace_enabled());
    QCOMPARE(panel->bokeh_value(), 15);
    QCOMPARE(child<QLabel>(panel.get(), "lblBokehValueTip")->text(), QString("15"));
    QCOMPARE(panel->selected_background_path(), office);
    QVERIFY(child(panel.get(), "hlayBokehValue")->isHidden());
    QVERIFY(child(panel.get(), "hlayAddBgImg")->isHidden());
    const auto buttons = gallery();
    // This is the sorted order of the map. The order on screen is checked by the cells below:
    // three pictures fill row 0 and the add button starts row 1.
    QCOMPARE(buttons.keys(), QStringList({office, outdoor, parlor, "add"}));
    QVERIFY(buttons[office]->isChecked());
    QCOMPARE(cell_of(buttons[office]), QPoint(0, 0));
    QCOMPARE(cell_of(buttons[parlor]), QPoint(0, 1));
    QCOMPARE(cell_of(buttons[outdoor]), QPoint(0, 2));
    QCOMPARE(cell_of(buttons["add"]), QPoint(1, 0));
    QCOMPARE(buttons[parlor]->toolTip(), QString("内置背景"));
    QVERIFY(!buttons["add"]->isCheckable());
  }

  void replacement_on_while_blur_is_on_turns_blur_off_first() {
    make_panel();
    signal_log log(*panel);
    click(blur_switch());
    QCOMPARE(log.take(), QStringList{"bokeh(1)"});
    QVERIFY(child(panel.get(), "hlayBokehValue")->isVisible());
    QVERIFY(strength()->isEnabled());
    click(replace_switch());
    // The old switch goes off before the new one is announced, so a listener following the signals
    // never sees both on. The picture follows the switch, even though it has not changed.
    QCOMPARE(log.take(), QStringList({"bokeh(0)", "replace(1)", "path(" + office + ")"}));
    QVERIFY(!panel->is_bokeh_enabled());
    QVERIFY(child(panel.get(), "hlayBokehValue")->isHidden());
    QVERIFY(child(panel.get(), "hlayAddBgImg")->isVisible());
    QCOMPARE(stored("bokeh_enabled").toBool(), false);
    QCOMPARE(stored("background_replace_enabled").toBool(), true);
  }

  void blur_on_while_replacement_is_on_turns_replacement_off_first() {
    make_panel();
    click(replace_switch());
    signal_log log(*panel);
    blur_switch()->setFocus();
    QTest::keyClick(blur_switch(), Qt::Key_Space);
    // The log was created after replacement was switched on, so it holds only what the Space key
    // caused: replacement off with its picture, then blur on.
    QCOMPARE(log.take(), QStringList({"replace(0)", "path(" + office + ")", "bokeh(1)"}));
    // Replacement off on its own still announces the unchanged picture.
    click(replace_switch());
    log.take();
    click(replace_switch());
    QCOMPARE(log.take(), QStringList({"replace(0)", "path(" + office + ")"}));
  }

  void the_strength_follows_keys_and_a_wheel_only_once_focused() {
    make_panel();
    click(blur_switch());
    signal_log log(*panel);
    // The focus is still on the blur switch, so the wheel must leave the strength at 15 and emit
    // nothing.
    panel_test::turn_wheel(strength(), 1);
    QCOMPARE(strength()->value(), 15);
    QCOMPARE(log.take(), QStringList());
    // A click near the right end leaves room to move down. The value it gives is read back rather
    // than assumed, and the later steps are measured from it.
    QTest::mouseClick(strength(), Qt::LeftButton, {}, QPoint(strength()->width() - 2, strength()->height() / 2));
    QVERIFY(strength()->hasFocus());
    const int after_click = strength()->value();
    QTest::keyClick(strength(), Qt::Key_Left);
    QCOMPARE(strength()->value(), after_click - 1);
    QCOMPARE(child<QLabel>(panel.get(), "lblBokehValueTip")->text(), QString::number(after_click - 1));
    QVERIFY(panel_test::turn_wheel(strength(), -1));
    // Only the direction is checked, because the size of one wheel step is not fixed here.
    QVERIFY(strength()->value() < after_click - 1);
    QCOMPARE(log.entries.last(), QString("value(%1)").arg(strength()->value()));
    QCOMPARE(stored("bokeh_value").toInt(), strength()->value());
  }

  void a_stored_strength_outside_1_to_32_loads_as_1_and_is_written_back_data() {
    QTest::addColumn<QVariant>("stored_value");
    QTest::addColumn<int>("shown");
    QTest::newRow("0") << QVariant(0) << 1;
    // A value above the range also becomes 1, not 32: it is replaced by the minimum rather than
    // moved to the nearest end. The rows 32 and 1 show that both ends belong to the range.
    QTest::newRow("33") << QVariant(33) << 1;
    QTest::newRow("-5") << QVariant(-5) << 1;
    QTest::newRow("32") << QVariant(32) << 32;
    QTest::newRow("1") << QVariant(1) << 1;
  }
  void a_stored_strength_outside_1_to_32_loads_as_1_and_is_written_back() {
    QFETCH(QVariant, stored_value);
    QFETCH(int, shown);
    store("bokeh_value", stored_value);
    store("bokeh_enabled", true);
    frm_main_background form;
    QCOMPARE(form.bokeh_value(), shown);
    QCOMPARE(child<QLabel>(&form, "lblBokehValueTip")->text(), QString::number(shown));
    // Construction alone corrects the file: for the row "33" it now holds 1, though nobody touched
    // the slider.
    QCOMPARE(stored("bokeh_value").toInt(), shown);
    QVERIFY(form.is_bokeh_enabled());
  }

  void both_switches_stored_on_load_as_replacement_only_without_a_signal() {
    store("bokeh_enabled", true);
    store("background_replace_enabled", true);
    frm_main_background form;
    // When both are stored as on, replacement wins and blur is dropped, so the switches are
    // exclusive from the start.
    QVERIFY(!form.is_bokeh_enabled());
    QVERIFY(form.is_background_replace_enabled());
    QVERIFY(!child(&form, "hlayAddBgImg")->isHidden());
    QVERIFY(child(&form, "hlayBokehValue")->isHidden());
  }

  void an_imported_picture_is_named_by_the_time_with_its_suffix_in_lower_case() {
    make_panel();
    click(replace_switch());
    const QString source = make_picture(root() + "/pictures/Holiday.JPG");
    signal_log log(*panel);
    // The file name is the import time in milliseconds, so it has to lie between these two
    // readings: with 5000 before and 5400 after, "5123.jpg" passes. A name that is no number
    // converts to 0 and fails.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    import_picture(source);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const QStringList added = user_pictures();
    QCOMPARE(added.size(), 1);
    const QFileInfo target(added.first());
    QCOMPARE(target.absolutePath(), backgrounds());
    QCOMPARE(frm_main_background::backgrounds_dir(), backgrounds());
    QCOMPARE(target.suffix(), QString("jpg"));
    const qint64 stamp = target.completeBaseName().toLongLong();
    QVERIFY(stamp >= before && stamp <= after);
    QFile original(source), copy(target.filePath());
    QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    // The picture is copied byte by byte, not decoded and saved again.
    QCOMPARE(copy.readAll(), original.readAll());
    QCOMPARE(panel->selected_background_path(), target.filePath());
    QCOMPARE(log.take(), QStringList{"path(" + target.filePath() + ")"});
    QVERIFY(gallery()[target.filePath()]->isChecked());
    QVERIFY(!gallery()[office]->isChecked());
    QCOMPARE(gallery()[target.filePath()]->toolTip(), target.fileName());
    // The new picture takes the add button's former cell (1, 0) and the button moves on to (1, 1).
    QCOMPARE(cell_of(gallery()[target.filePath()]), QPoint(1, 0));
    QCOMPARE(cell_of(gallery()["add"]), QPoint(1, 1));
    QCOMPARE(stored("custom_paths").toStringList(), QStringList{target.filePath()});
    QCOMPARE(stored("selected_path").toString(), target.filePath());
    QVERIFY(panel->is_background_replace_enabled());
  }

  void a_picture_without_suffix_and_a_failed_copy() {
    make_panel();
    click(replace_switch());
    import_picture(make_picture(root() + "/pictures/plain", Qt::red));
    QCOMPARE(user_pictures().size(), 1);
    // The name is the time, a dot and the suffix, so an empty suffix leaves the dot at the end.
    QVERIFY(user_pictures().first().endsWith("."));

    // The folder cannot hold the copy: a file stands where it should be.
    QDir(backgrounds()).removeRecursively();
    QFile blocker(backgrounds());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString selected = panel->selected_background_path();
    QString warning;
    // Prepared before the import, because the warning appears while import_picture() is still
    // running.
    panel_test::answer_next<QMessageBox> box([&](QMessageBox *shown) {
      warning = shown->windowTitle() + "|" + shown->text();
      shown->button(QMessageBox::Ok)->click();
    });
    import_picture(make_picture(root() + "/pictures/second.png"));
    QCOMPARE(warning, QString("添加背景失败|无法保存背景图片，请重试。"));
    QCOMPARE(panel->selected_background_path(), selected);
    // The one entry left is the first picture's. The failed import added nothing to the list and
    // left the selection alone.
    QCOMPARE(stored("custom_paths").toStringList().size(), 1);
  }

  void three_pictures_hide_the_add_button_and_deleting_brings_it_back() {
    // The files are put straight into the folder under names that are no time stamps; the panel
    // accepts them all the same.
    const QStringList pictures = {make_picture(backgrounds() + "/1.png"), make_picture(backgrounds() + "/2.png"),
                                  make_picture(backgrounds() + "/3.png")};
    store("custom_paths", pictures);
    store("selected_path", pictures.at(1));
    // Replacement has to be on for the gallery to be shown; otherwise the isVisible() checks below
    // would say nothing about the limit of three.
    store("background_replace_enabled", true);
    make_panel();
    QVERIFY(!gallery()["add"]->isVisible());
    QCOMPARE(cell_of(gallery()["add"]), QPoint(-1, -1));
    QVERIFY(gallery()[pictures.at(1)]->isChecked());
    QCOMPARE(panel->selected_background_path(), pictures.at(1));

    // Deleting another picture saves without a signal; "No" keeps it.
    signal_log log(*panel);
    delete_picture(pictures.at(0), QMessageBox::No);
    QVERIFY(QFile::exists(pictures.at(0)));
    delete_picture(pictures.at(0), QMessageBox::Yes);
    QVERIFY(!QFile::exists(pictures.at(0)));
    QCOMPARE(log.take(), QStringList());
    QCOMPARE(stored("custom_paths").toStringList(), pictures.mid(1));
    QVERIFY(gallery()["add"]->isVisible());
    QCOMPARE(cell_of(gallery()[pictures.at(1)]), QPoint(1, 0));
    // With 2.png in (1, 0) and 3.png in (1, 1), the add button returns in the next free cell.
    QCOMPARE(cell_of(gallery()["add"]), QPoint(1, 2));

    // Deleting the selected one selects the office picture.
    delete_picture(pictures.at(1), QMessageBox::Yes);
    QCOMPARE(log.take(), QStringList{"path(" + office + ")"});
    QCOMPARE(panel->selected_background_path(), office);
    QVERIFY(gallery()[office]->isChecked());
    QCOMPARE(stored("selected_path").toString(), office);
  }

  void only_existing_files_inside_the_folder_count_as_user_pictures() {
    const QString outside = make_picture(root() + "/elsewhere/keep.png");
    // Begins with the folder's path but leads out of it through "..", so comparing the beginning
    // of the text would not be enough.
    const QString sneaking = backgrounds() + "/../elsewhere/keep.png";
    QDir().mkpath(backgrounds());
    const QString link = backgrounds() + "/link.png";
    // The link lies in the folder while its target does not, so it must not count as a user
    // picture either.
    QVERIFY(QFile::link(outside, link));
    const QString inside = make_picture(backgrounds() + "/a.png");
    const QString missing = backgrounds() + "/gone.png";
    const QString fourth[] = {make_picture(backgrounds() + "/b.png"), make_picture(backgrounds() + "/c.png"),
                              make_picture(backgrounds() + "/d.png")};
    // Of the eight entries the first three lead outside the folder and gone.png does not exist.
    // That leaves a, b, c and d, and the limit of three drops d.png.
    store("custom_paths", QStringList({outside, sneaking, link, inside, missing, fourth[0], fourth[1], fourth[2]}));
    store("selected_path", sneaking);
    make_panel();
    QCOMPARE(panel->selected_background_path(), office);
    QStringList shown = user_pictures();
    shown.sort();
    QCOMPARE(shown, QStringList({inside, fourth[0], fourth[1]}));
    panel->reset_to_defaults();
    // The reset deletes the user's pictures in the folder and nothing outside it.
    QVERIFY(QFile::exists(outside));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(!QFile::exists(inside));
    QVERIFY(!QFile::exists(fourth[0]));
    // d.png was beyond the limit and never became a picture of the panel, so the reset leaves it
    // on disk.
    QVERIFY(QFile::exists(fourth[2]));
    QCOMPARE(stored("custom_paths").toStringList(), QStringList());
  }

  void a_stored_selection_that_is_not_a_picture_of_the_panel_reads_as_office_data() {
    QTest::addColumn<QString>("selected");
    QTest::newRow("empty") << "";
    QTest::newRow("missing file in the folder") << "BACKGROUNDS/none.png";
    // BACKGROUNDS and ROOT are placeholders that the test replaces with the real folders.
    QTest::newRow("file outside the folder") << "ROOT/outside.png";
    QTest::newRow("unknown resource") << ":/resources/background/other.jpg";
    QTest::newRow("parlor") << parlor;
    QTest::newRow("a file in the folder") << "BACKGROUNDS/mine.png";
  }
  void a_stored_selection_that_is_not_a_picture_of_the_panel_reads_as_office() {
    QFETCH(QString, selected);
    make_picture(root() + "/outside.png");
    make_picture(backgrounds() + "/mine.png");
    selected.replace("BACKGROUNDS", backgrounds()).replace("ROOT", root());
    store("selected_path", selected);
    frm_main_background form;
    // mine.png is kept although "custom_paths" was never stored: for the selection it is enough
    // that the file exists in the folder.
    const bool kept = selected == parlor || selected.endsWith("/mine.png");
    QCOMPARE(form.selected_background_path(), kept ? selected : office);
    QVERIFY(!form.selected_background_path().isEmpty());
  }

  void a_factory_reset_turns_everything_back_and_deletes_the_users_pictures() {
    make_panel();
    click(blur_switch());
    // A click near the left end moves the strength away from 15, so that the reset has something
    // to announce with "value(15)".
    QTest::mouseClick(strength(), Qt::LeftButton, {}, QPoint(2, strength()->height() / 2));
    click(replace_switch());
    import_picture(make_picture(root() + "/pictures/one.png"));
    const QString added = panel->selected_background_path();
    signal_log log(*panel);
    panel->reset_to_defaults();
    // Replacement goes off first and still announces the imported picture. Then the strength
    // returns to 15, and only after that is the office picture selected and announced.
    QCOMPARE(log.take(), QStringList({"replace(0)", "path(" + added + ")", "value(15)", "path(" + office + ")"}));
    QVERIFY(!QFile::exists(added));
    QCOMPARE(user_pictures(), QStringList());
    QVERIFY(gallery()[office]->isChecked());
    QCOMPARE(panel->bokeh_value(), 15);
    QCOMPARE(stored("selected_path").toString(), office);
    QCOMPARE(stored("bokeh_value").toInt(), 15);
    QCOMPARE(stored("background_replace_enabled").toBool(), false);
  }

  void the_view_model_reads_the_panel_and_its_reset_keeps_replacement() {
    // Declared before the model, so it is destroyed after the model that is routed to it.
    vm_test::effect_thread pipeline;
    auto manager = std::make_shared<fake_device_manager>();
    camera_view_model model(manager);
    pipeline.route(model);
    make_panel();
    model.bind_background_panel(panel.get());
    // Binding passes on the panel's current picture at once, without waiting for a change.
    QVERIFY(pipeline.drain().contains("background(" + office + ")"));

    click(replace_switch());
    const QStringList replaced = pipeline.drain();
    // The last two values follow the switches: blur, then replacement. Replacement on gives 0,1
    // and blur on gives 1,0.
    QCOMPARE(replaced.last(), QString("sync(0,0,0,0,1)"));
    model.reset_effects();
    // Discards what the reset itself sent, so the entry compared below comes from
    // apply_effect_settings().
    pipeline.drain();
    model.apply_effect_settings();
    QCOMPARE(pipeline.drain().last(), QString("sync(0,0,0,0,1)"));

    click(blur_switch());
    QCOMPARE(pipeline.drain().last(), QString("sync(0,0,0,1,0)"));
    model.reset_effects();
    pipeline.drain();
    model.apply_effect_settings();
    // Unlike replacement, blur does not survive the reset, so both values end at 0.
    QCOMPARE(pipeline.drain().last(), QString("sync(0,0,0,0,0)"));
  }

  void pictures_and_texts_of_the_panel_data() {
    QTest::addColumn<QString>("language");
    for (const char *language : {"zh_CN", "zh_TW", "en"}) QTest::newRow(language) << QString(language);
  }
  void pictures_and_texts_of_the_panel() {
    QFETCH(QString, language);
    QTranslator translator;
    QVERIFY(translator.load(":/i18n/language_" + language));
    // Installed before the panel is built, so its texts are translated from the start.
    QCoreApplication::installTranslator(&translator);
    // Runs on an early return from a failed check too, so the language does not leak into tests
    // that compare Chinese texts.
    const auto uninstall = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
    make_picture(backgrounds() + "/mine.png", QColor(200, 120, 40));
    store("custom_paths", QStringList{backgrounds() + "/mine.png"});
    store("background_replace_enabled", true);
    make_panel();
    // On the black ground of the main window's panel column.
    QPalette ground = panel->palette();
    ground.setColor(QPalette::Window, Qt::black);
    panel->setPalette(ground);
    // A child widget's palette background is painted only with this switched on; here it makes the
    // black ground explicit for the saved picture.
    panel->setAutoFillBackground(true);
    panel->adjustSize();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    QCOMPARE(panel_test::texts_with_missing_glyphs(panel.get()), QStringList());
    QCOMPARE(panel_test::texts_that_do_not_fit(panel.get()), QStringList());
    panel_test::save_picture(panel.get(), "frm_main_background_replace_" + language);
    // Blur on switches replacement off, so the second picture shows the strength slider in place
    // of the gallery.
    click(blur_switch());
    panel->adjustSize();
    QCOMPARE(panel_test::texts_that_do_not_fit(panel.get()), QStringList());
    panel_test::save_picture(panel.get(), "frm_main_background_blur_" + language);
  }
};

// The include below brings in the meta-object code, which a Q_OBJECT class defined in a .cpp file
// needs in the same file.
SUITE_QTEST_MAIN(frm_main_background_test)
#include "frm_main_background_test.moc"
