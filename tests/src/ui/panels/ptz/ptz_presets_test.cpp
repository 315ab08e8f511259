// The PTZ section's preset points and stored settings: adding by name (trimmed, unique, at most
// six), calling and deleting through the button and its menu, the stored list read back (only
// its first six entries), speed and mirror per camera model, and the factory reset.
#include <QSignalSpy>
#include <QTemporaryDir>

#include "input_events.h"
#include "ptz_rig.h"
#include "qtest_main.h"
#include "visible_text_check.h"

using namespace ptz_test;

namespace {

QStringList preset_names(const rig &r) {
  QStringList names;
  auto *grid = r.panel->findChild<QWidget *>("wgtPresetPoint");
  for (auto *button : grid->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly)) {
    if (button->objectName() == "btnAddPreset" || !button->isVisibleTo(grid)) continue;
    names << button->text();
  }
  return names;
}

QPushButton *preset_button(const rig &r, const QString &name) {
  for (auto *button : r.panel->findChildren<QPushButton *>()) {
    if (button->text() == name && button->isVisible()) return button;
  }
  return nullptr;
}

QStringList stored_names(const QString &model) {
  QSettings settings(settings_path(), QSettings::IniFormat);
  settings.beginGroup("ptz/" + model + "/presets");
  QStringList names;
  const int size = settings.beginReadArray("list");
  for (int i = 0; i < size; ++i) {
    settings.setArrayIndex(i);
    names << settings.value("name").toString();
  }
  return names;
}

void store_presets(const QString &model, const QList<QStringList> &entries) {
  QDir().mkpath(data_root() + "/VelkClient");
  QSettings settings(settings_path(), QSettings::IniFormat);
  settings.beginGroup("ptz/" + model + "/presets");
  settings.beginWriteArray("list", static_cast<int>(entries.size()));
  for (int i = 0; i < entries.size(); ++i) {
    settings.setArrayIndex(i);
    const QStringList &e = entries[i];
    settings.setValue("name", e.value(0));
    if (e.size() > 1) settings.setValue("pan", e.value(1).toInt());
    if (e.size() > 2) settings.setValue("tilt", e.value(2).toInt());
    if (e.size() > 3) settings.setValue("zoom", e.value(3).toInt());
  }
  settings.endArray();
}

// A B717 in pad mode with the presets section open.
void open_presets(rig &r, hal::device_model_e model = hal::device_model_e::B717) {
  r.connect_camera(model, 6);
  r.open("btnPtz");
  r.open("btnPresetPoint");
}

void add_by_dialog(rig &r, const QString &typed, QList<modal_answers::step> more = {}) {
  more.prepend(type_name(typed));
  modal_answers answers(more);
  r.click("btnAddPreset");
  QVERIFY(answers.all_answered());
}

}  // namespace

class ptz_presets_test : public QObject {
  Q_OBJECT

  QTemporaryDir log_folder;

 private slots:
  void initTestCase() { QVERIFY(prepare_application(log_folder.path())); }
  void init() { QFile::remove(settings_path()); }

  void a_preset_takes_the_trimmed_name_and_the_cameras_position() {
    rig r;
    open_presets(r);
    auto *add = r.child<QPushButton>("btnAddPreset");
    QCOMPARE(add->toolTip(), QString("添加预设点"));
    QCOMPARE(add->size(), QSize(96, 32));
    emit r.manager->control_value_updated(code_e::pan, 1500);
    QString title, label;
    modal_answers answers({type_name("  书桌  ", &title, &label)});
    r.click("btnAddPreset");
    QVERIFY(answers.all_answered());
    QCOMPARE(title, QString("添加预设点"));
    QVERIFY(label.contains("请输入预设点名称:"));
    QCOMPARE(preset_names(r), QStringList{"书桌"});
    QCOMPARE(preset_button(r, "书桌")->toolTip(), QString("书桌"));
    QCOMPARE(preset_button(r, "书桌")->size(), QSize(96, 32));
    QCOMPARE(stored_names("B717"), QStringList{"书桌"});
    QCOMPARE(stored("ptz/B717/presets/list/1/pan").toInt(), 1500);
    QCOMPARE(stored("ptz/B717/presets/list/1/tilt").toInt(), 8);
    QCOMPARE(stored("ptz/B717/presets/list/1/zoom").toInt(), 50);
    QVERIFY(log_text(log_folder.path()).contains("添加预设点: 书桌 (水平角度: 1500, 垂直角度: 8, 缩放: 50)"));
  }

  void empty_and_duplicate_names_are_refused_with_a_warning_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank") << "   "
                           << "预设点名称不能为空。";
    QTest::newRow("duplicate") << " Door"
                               << "预设点名称不能重复。";
  }
  void empty_and_duplicate_names_are_refused_with_a_warning() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    rig r;
    open_presets(r);
    add_by_dialog(r, "Door");
    QString title, text;
    add_by_dialog(r, typed, {note_message(&title, &text)});
    QCOMPARE(title, QString("添加预设点"));
    QCOMPARE(text, message);
    QCOMPARE(preset_names(r), QStringList{"Door"});
    QCOMPARE(stored_names("B717"), QStringList{"Door"});
  }

  void names_differing_in_case_are_different_and_cancel_adds_nothing() {
    rig r;
    open_presets(r);
    add_by_dialog(r, "door");
    add_by_dialog(r, "Door");
    modal_answers cancel(
        {[](QWidget *dialog) { QTest::mouseClick(button_with_text(dialog, "取消"), Qt::LeftButton); }});
    r.click("btnAddPreset");
    QVERIFY(cancel.all_answered());
    QCOMPARE(preset_names(r), (QStringList{"door", "Door"}));
  }

  // Six fill two rows of three; the add button then hides, and a seventh is refused.
  void six_presets_fill_the_grid_and_a_seventh_is_refused() {
    rig r;
    open_presets(r);
    for (int i = 1; i <= 6; ++i) {
      QVERIFY(r.child("btnAddPreset")->isVisible());
      add_by_dialog(r, QString("P%1").arg(i));
    }
    QVERIFY(!r.child("btnAddPreset")->isVisible());
    auto *grid = r.panel->findChild<QGridLayout *>("presetGridLayout");
    QCOMPARE(grid->itemAtPosition(1, 2)->widget(), preset_button(r, "P6"));
    QCOMPARE(grid->itemAtPosition(0, 0)->widget(), preset_button(r, "P1"));
    QString title, text;
    modal_answers answers({note_message(&title, &text)});
    r.child<QPushButton>("btnAddPreset")->click();  // hidden: only a program can press it now
    QVERIFY(answers.all_answered());
    QCOMPARE(title, QString("添加预设点"));
    QCOMPARE(text, QString("预设点数量已达上限。"));
    QCOMPARE(stored_names("B717").size(), 6);
    QVERIFY(panel_test::save_panel_picture(r.panel.get(), "ptz_six_presets"));
  }

  // A stored list of eight: only entries 1 to 6 are read; a blank and a repeated name among them
  // are skipped, names are trimmed, missing numbers take their defaults.
  void a_stored_list_of_eight_is_read_as_its_first_six() {
    store_presets(
        "B717",
        {{"A", "10", "20", "30"}, {"  "}, {" B ", "11"}, {"A", "99"}, {"C"}, {"D", "1", "2", "3"}, {"E"}, {"F"}});
    rig r;
    open_presets(r);
    QCOMPARE(preset_names(r), (QStringList{"A", "B", "C", "D"}));
    r.take_commands();
    QTest::mouseClick(preset_button(r, "C"), Qt::LeftButton);
    // C: pan 0, tilt 0, zoom 50 -> 100 + 400 x 50 / 100.
    QCOMPARE(r.take_commands(),
             (QStringList{"set_uvc_control_async(4108,0,false)", "set_uvc_control_async(4109,0,false)",
                          "set_uvc_control_async(4106,300,false)"}));
    // Reading stored nothing back.
    QCOMPARE(stored_names("B717"), (QStringList{"A", "  ", " B ", "A", "C", "D", "E", "F"}));
  }

  void calling_a_preset_moves_pan_tilt_and_zoom_data() {
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("percent");
    QTest::newRow("150 drives zoom to its max") << 150 << 500 << 100;
    QTest::newRow("25") << 25 << 200 << 25;
    QTest::newRow("0") << 0 << 100 << 0;
    QTest::newRow("below 0") << -5 << 100 << 0;
  }
  void calling_a_preset_moves_pan_tilt_and_zoom() {
    QFETCH(int, zoom);
    QFETCH(int, value);
    QFETCH(int, percent);
    store_presets("B717", {{"Desk", "-700", "-3", QString::number(zoom)}});
    rig r;
    open_presets(r);
    r.take_commands();
    QTest::mouseClick(preset_button(r, "Desk"), Qt::LeftButton);
    QCOMPARE(r.take_commands(),
             (QStringList{"set_uvc_control_async(4108,-700,false)", "set_uvc_control_async(4109,-3,false)",
                          QString("set_uvc_control_async(4106,%1,false)").arg(value)}));
    QCOMPARE(r.zoom_slider()->value(), percent);
    QCOMPARE(r.zoom_label()->text(), QString("%1 %").arg(percent));
    QVERIFY(log_text(log_folder.path()).contains("调用预设点: Desk (索引: 0)"));
    // The pad steps on from the preset's position.
    r.click_pad(3);
    QCOMPARE(r.take_commands().value(0), QString("set_uvc_control_async(4108,-698,false)"));
  }

  // The desk view disables the presets' header; closing the whole section still closes the
  // preset grid, and once the desk view ends no preset moves the camera until the grid is opened.
  void closing_the_section_in_the_desk_view_closes_the_presets() {
    store_presets("B717", {{"Desk", "-700", "-3", "25"}});
    rig r;
    open_presets(r);
    r.open("btnPtzSetting");
    QVERIFY(preset_button(r, "Desk"));
    r.panel->set_desktop_top_view(true);
    r.click("btnPtz");
    r.panel->set_desktop_top_view(false);
    for (const char *name : {"wgtPresetPoint", "btnAddPreset", "wgtPtzSetting"})
      QVERIFY2(!r.child(name)->isVisible(), name);
    QVERIFY(!preset_button(r, "Desk"));

    // Opening the section again shows the closed sub-section headers only.
    r.take_commands();
    r.open("btnPtz");
    QVERIFY(r.child("btnPresetPoint")->isVisible());
    for (const char *name : {"wgtPresetPoint", "btnAddPreset", "wgtPtzSetting"})
      QVERIFY2(!r.child(name)->isVisible(), name);
    QVERIFY(!preset_button(r, "Desk"));
    QVERIFY(r.take_commands().isEmpty());
    r.open("btnPresetPoint");
    QTest::mouseClick(preset_button(r, "Desk"), Qt::LeftButton);
    QCOMPARE(r.take_commands().value(0), QString("set_uvc_control_async(4108,-700,false)"));
  }

  // The context menu's one entry deletes the preset; later buttons move up and still call their own.
  void deleting_through_the_context_menu() {
    rig r;
    open_presets(r);
    for (const char *name : {"One", "Two", "Three"}) add_by_dialog(r, name);
    QPushButton *two = preset_button(r, "Two");
    QStringList entries;
    QTimer::singleShot(0, [&entries] {
      auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
      QVERIFY(menu);
      for (QAction *action : menu->actions()) entries << action->text();
      menu->setActiveAction(menu->actions().value(0));
      QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(r.panel->windowHandle(), Qt::RightButton, {}, two->mapTo(r.panel.get(), two->rect().center()));
    QCOMPARE(entries, QStringList{"删除"});
    QCOMPARE(preset_names(r), (QStringList{"One", "Three"}));
    QCOMPARE(stored_names("B717"), (QStringList{"One", "Three"}));
    auto *grid = r.panel->findChild<QGridLayout *>("presetGridLayout");
    QCOMPARE(grid->itemAtPosition(0, 1)->widget(), preset_button(r, "Three"));
    QCOMPARE(grid->itemAtPosition(0, 2)->widget(), r.child("btnAddPreset"));
    r.take_commands();
    QTest::mouseClick(preset_button(r, "Three"), Qt::LeftButton);
    QVERIFY(log_text(log_folder.path()).contains("删除预设点: Two (索引: 1)"));
    QVERIFY(log_text(log_folder.path()).contains("调用预设点: Three (索引: 1)"));
  }

  // Speed and mirror are kept per model; switching models loads each one's own, and loading
  // writes nothing (a model whose mirror differs from the switch keeps its stored speed).
  void speed_and_mirror_are_kept_per_model() {
    store("ptz/D473/speed", 2);
    store("ptz/D473/mirror", true);
    store("ptz/C614/speed", 7);  // out of range: read as fast
    rig r;
    r.connect_camera(hal::device_model_e::B717, 6);
    r.open("btnPtz");
    r.open("btnPtzSetting");
    r.click("btnSpeedMedium");
    QCOMPARE(stored("ptz/B717/speed").toInt(), 1);
    QCOMPARE(stored("ptz/B717/mirror").toBool(), false);

    r.panel->set_device_model(hal::device_model_e::D473);
    QVERIFY(r.child<QPushButton>("btnSpeedFast")->isChecked());
    QVERIFY(r.child<QCheckBox>("chkMirror")->isChecked());
    QCOMPARE(r.pad()->getAutoRepeatInterval(), 50);
    QCOMPARE(stored("ptz/D473/speed").toInt(), 2);

    r.panel->set_device_model(hal::device_model_e::C614);
    QVERIFY(r.child<QPushButton>("btnSpeedFast")->isChecked());
    QVERIFY(!r.child<QCheckBox>("chkMirror")->isChecked());
    QCOMPARE(stored("ptz/C614/speed").toInt(), 7);

    r.panel->set_device_model(hal::device_model_e::B717);
    QVERIFY(r.child<QPushButton>("btnSpeedMedium")->isChecked());
    r.click("chkMirror");
    QCOMPARE(stored("ptz/B717/mirror").toBool(), true);
  }

  // While no model is known the settings file is left alone; changes stay in memory.
  void without_a_known_model_nothing_is_stored() {
    rig r;
    open_presets(r);
    add_by_dialog(r, "Kept");
    r.panel->set_device_model(hal::device_model_e::UNKNOWN);
    add_by_dialog(r, "Memory");
    r.open("btnPtzSetting");
    r.click("btnSpeedFast");
    QCOMPARE(preset_names(r), (QStringList{"Kept", "Memory"}));
    QCOMPARE(stored_names("B717"), QStringList{"Kept"});
    QVERIFY(!stored("ptz/UNKNOWN/speed").isValid());
    QVERIFY(!stored("ptz/UNKNOWN/presets/list/size").isValid());
  }

  // Factory reset: slow, switches off (an inverted mount that was on is turned back on the
  // camera), no presets, all stored.
  void factory_reset_returns_to_the_defaults() {
    rig r(true);
    open_presets(r, hal::device_model_e::D473);
    r.open("btnPtzSetting");
    r.click("btnSpeedFast");
    r.click("chkMirror");
    r.click("chkInvertedMount");
    add_by_dialog(r, "Gone");
    r.take_commands();
    r.panel->reset_to_defaults();
    QCOMPARE(r.take_commands(), QStringList{"set_xu_client_settings_async(0,0)"});
    QVERIFY(r.child<QPushButton>("btnSpeedSlow")->isChecked());
    QCOMPARE(r.pad()->getAutoRepeatInterval(), 150);
    QVERIFY(!r.child<QCheckBox>("chkMirror")->isChecked());
    QVERIFY(!r.child<QCheckBox>("chkInvertedMount")->isChecked());
    QCOMPARE(preset_names(r), QStringList{});
    QVERIFY(r.child("btnAddPreset")->isVisible());
    QCOMPARE(stored("ptz/D473/speed").toInt(), 0);
    QCOMPARE(stored("ptz/D473/mirror").toBool(), false);
    QCOMPARE(stored_names("D473"), QStringList{});
    // A mirror switch that was off stays quiet on a reset.
    r.panel->reset_to_defaults();
    QCOMPARE(r.take_commands(), QStringList{});
  }
};

SUITE_QTEST_MAIN(ptz_presets_test)
#include "ptz_presets_test.moc"
