// Preset points and the settings the panel keeps per camera model in config.ini.
#include <QButtonGroup>
#include <QGridLayout>
#include <QIcon>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>

#include <algorithm>

#include "app_config/app_config.h"
#include "focus_slider.h"
#include "frm_main_ptz.h"
#include "gauge_cloud.h"
#include "gauge_ptz_map.h"
#include "logger/logger.h"
#include "ptz_styles.h"
#include "ui_frm_main_ptz.h"
#include "viewmodels/camera_view_model.h"

namespace {

using code_e = hal::uvc_control_code_e;

// Saving, removing and loading share this name; a change would leave presets already stored under
// the old name unread.
const QString presets_array = QStringLiteral("list");

}  // namespace

// ---- preset points ----

void frm_main_ptz::create_add_button() {
  add_button = new QPushButton(ui->wgtPresetPoint);
  add_button->setObjectName(QStringLiteral("btnAddPreset"));
  add_button->setIcon(QIcon(QStringLiteral(":/resources/control/btn_add.png")));
  add_button->setIconSize(QSize(20, 20));
  add_button->setFixedSize(96, 32);
  add_button->setToolTip(tr("添加预设点"));
  add_button->setStyleSheet(ptz_styles::preset_button);
  connect(add_button, &QPushButton::clicked, this, &frm_main_ptz::add_preset_point);
}

// The limit is tested before the dialog opens, so the user does not type a name in vain. A
// cancelled dialog, a blank name or one already in use ends the call with the list unchanged.
void frm_main_ptz::add_preset_point() {
  const QString title = tr("添加预设点");
  if (presets.size() >= max_presets) {
    QMessageBox::information(this, title, tr("预设点数量已达上限。"), QMessageBox::Ok);
    return;
  }
  QInputDialog dialog(this);
  dialog.setWindowTitle(title);
  dialog.setLabelText(tr("请输入预设点名称:"));
  dialog.setTextEchoMode(QLineEdit::Normal);
  dialog.setOkButtonText(tr("确定"));
  dialog.setCancelButtonText(tr("取消"));
  if (dialog.exec() != QDialog::Accepted) return;
  // Trimming comes before both name checks, so " Door " counts as the same name as "Door".
  // load_presets trims in the same way.
  const QString name = dialog.textValue().trimmed();
  if (name.isEmpty()) {
    QMessageBox::warning(this, title, tr("预设点名称不能为空。"));
    return;
  }
  const bool taken = std::any_of(presets.begin(), presets.end(), [&](const ptz_preset_s &p) { return p.name == name; });
  if (taken) {
    QMessageBox::warning(this, title, tr("预设点名称不能重复。"));
    return;
  }
  // The point is taken from the records, which hold the last target written or the last value
  // reported; the camera is not asked again. A missing control is stored as 0.
  const auto *pan = find_control(code_e::pan);
  const auto *tilt = find_control(code_e::tilt);
  const int pan_value = pan ? pan->current : 0;
  const int tilt_value = tilt ? tilt->current : 0;
  // The preset has to be in the list first, because both the saving and the grid work from that
  // list.
  create_preset_button(name, pan_value, tilt_value, zoom_percent);
  save_presets();
  rebuild_preset_grid();
  LOGGER_INFO("添加预设点: {} (水平角度: {}, 垂直角度: {}, 缩放: {})", name.toStdString(), pan_value, tilt_value,
              zoom_percent);
}

// Adds the button and its record together but neither stores nor lays them out. Callers finish
// with rebuild_preset_grid, which lets load_presets add several and build the grid once.
void frm_main_ptz::create_preset_button(const QString &name, int pan, int tilt, int zoom) {
  auto *button = new QPushButton(name, ui->wgtPresetPoint);
  button->setToolTip(name);
  button->setFixedSize(96, 32);
  // This policy makes a right click emit customContextMenuRequested, which the menu connection
  // below depends on.
  button->setContextMenuPolicy(Qt::CustomContextMenu);
  button->setStyleSheet(ptz_styles::preset_button);
  presets.append(ptz_preset_s{name, pan, tilt, zoom, button});
  // The index is looked up at the click: deleting an earlier preset moves this one.
  const auto index_of = [this, button] {
    const auto it =
        std::find_if(presets.begin(), presets.end(), [button](const ptz_preset_s &p) { return p.button == button; });
    // A button no longer in the list gives -1, which call_preset_point rejects with a warning.
    return it == presets.end() ? -1 : static_cast<int>(it - presets.begin());
  };
  connect(button, &QPushButton::clicked, this, [this, index_of] { call_preset_point(index_of()); });
  connect(button, &QPushButton::customContextMenuRequested, this, [this, button] { show_preset_menu(button); });
}

void frm_main_ptz::show_preset_menu(QPushButton *button) {
  QMenu menu(this);
  menu.setWindowFlags(menu.windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  // The translucent background keeps the corners outside the style sheet's rounded border from
  // being painted as a square.
  menu.setAttribute(Qt::WA_TranslucentBackground);
  menu.setStyleSheet(ptz_styles::preset_menu);
  QAction *remove = menu.addAction(tr("删除"));
  // Dismissing the menu returns null, which differs from the delete action, so nothing is removed.
  if (menu.exec(button->mapToGlobal(button->rect().bottomLeft())) != remove) return;
  // The menu runs its own event loop, in which the list may change, so the index is looked up
  // after it closes. A preset that has gone gives -1, which delete_preset_point refuses.
  const auto it =
      std::find_if(presets.begin(), presets.end(), [button](const ptz_preset_s &p) { return p.button == button; });
  delete_preset_point(it == presets.end() ? -1 : static_cast<int>(it - presets.begin()));
}

void frm_main_ptz::call_preset_point(int index) {
  if (index < 0 || index >= presets.size()) {
    LOGGER_WARN("预设点索引超出范围: {}", index);
    return;
  }
  const ptz_preset_s preset = presets.at(index);
  if (view_model) {
    // The records follow the preset so that the next pad step counts from there and not from the
    // position before the call.
    if (auto *pan = find_control(code_e::pan)) pan->current = preset.pan;
    if (auto *tilt = find_control(code_e::tilt)) tilt->current = preset.tilt;
    view_model->set_uvc_control(code_e::pan, preset.pan, false);
    view_model->set_uvc_control(code_e::tilt, preset.tilt, false);
    if (auto *zoom = find_control(code_e::zoom); zoom && zoom->max > zoom->min) {
      int percent = preset.zoom;
      // The stored percentage is mapped onto this camera's range: 50 with min 100 and max 500
      // gives 300. A stored value above 100 ends at max and one below 1 at min, so an odd entry in
      // config.ini cannot leave the range.
      int value = zoom->min;
      if (percent > 100) {
        percent = 100;
        value = zoom->max;
      } else if (percent >= 1) {
        value = static_cast<int>(zoom->min + (static_cast<qint64>(zoom->max) - zoom->min) * percent / 100);
      } else {
        percent = 0;
      }
      zoom->current = value;
      show_zoom_percent(percent);
      view_model->set_uvc_control(code_e::zoom, value, false);
    }
  }
  if (ptz_map) ptz_map->set_position(preset.pan, preset.tilt, preset.zoom);
  LOGGER_INFO("调用预设点: {} (索引: {})", preset.name.toStdString(), index);
}

void frm_main_ptz::delete_preset_point(int index) {
  if (index < 0 || index >= presets.size()) {
    LOGGER_WARN("预设点索引超出范围: {}", index);
    return;
  }
  const ptz_preset_s preset = presets.takeAt(index);
  preset.button->hide();
  // Deletion can be running inside a signal of this very button, through its context menu.
  // Deleting it directly would destroy the sender in the middle of its own signal, so that waits
  // for the event loop.
  preset.button->deleteLater();
  save_presets();
  rebuild_preset_grid();
  LOGGER_INFO("删除预设点: {} (索引: {})", preset.name.toStdString(), index);
}

// Has to follow a change to the preset list, since the cells are worked out from the list order
// and deleting one preset moves up those behind it.
void frm_main_ptz::rebuild_preset_grid() {
  if (!preset_grid) return;
  // Only the layout's items go; the buttons stay where they are owned.
  while (QLayoutItem *item = preset_grid->takeAt(0)) delete item;
  const int count = static_cast<int>(presets.size());
  for (int i = 0; i < count; ++i) {
    preset_grid->addWidget(presets[i].button, i / 3, i % 3);
    presets[i].button->show();  // at once, not when the layout gets round to it
  }
  // The add button takes the cell after the last preset: with four presets that is row 1, column
  // 1. At six it is hidden, so the limit shows in the grid too.
  preset_grid->addWidget(add_button, count / 3, count % 3);
  add_button->setVisible(count < max_presets);
}

// Clears the buttons and the list in memory but not config.ini. The caller must then rebuild the
// grid, and save if the stored presets should go as well.
void frm_main_ptz::clear_presets() {
  for (const ptz_preset_s &preset : presets) {
    preset.button->hide();
    preset.button->deleteLater();
  }
  presets.clear();
}

void frm_main_ptz::reset_to_defaults() {
  speed_index = 0;
  // Checking a button from code emits no click, so the speed index and the repeat interval are set
  // here by hand.
  ui->btnSpeedSlow->setChecked(true);
  ui->wgtGaugeCloud->setAutoRepeatInterval(150);
  // The switches' handlers run as for the user: an inverted mount that was on is turned back.
  ui->chkMirror->setChecked(false);
  mirrored = false;
  ui->chkInvertedMount->setChecked(false);
  inverted_mount = false;
  save_settings();
  clear_presets();
  // Saving the emptied list removes the stored entries; without it the old presets would return at
  // the next load.
  save_presets();
  rebuild_preset_grid();
}

// ---- settings ----

QString frm_main_ptz::settings_group() const {
  return QStringLiteral("ptz/%1").arg(hal::device_model_key(device_model));
}

// An unknown model is skipped, so settings are not stored under a group that belongs to no
// particular camera.
void frm_main_ptz::save_settings() {
  if (device_model == hal::device_model_e::UNKNOWN) return;
  const auto settings = app_config::open_settings();
  const QString group = app_config::settings_key(settings_group());
  settings->setValue(group + QStringLiteral("/speed"), speed_index);
  settings->setValue(group + QStringLiteral("/mirror"), mirrored);
  settings->sync();
}

void frm_main_ptz::save_presets() {
  if (device_model == hal::device_model_e::UNKNOWN) return;
  const auto settings = app_config::open_settings();
  // The group and the array must be closed in reverse order below, since QSettings puts the open
  // ones in front of each key.
  settings->beginGroup(app_config::settings_key(settings_group() + QStringLiteral("/presets")));
  settings->remove(presets_array);  // a shorter list leaves no stale entries behind
  settings->beginWriteArray(presets_array, static_cast<int>(presets.size()));
  for (int i = 0; i < presets.size(); ++i) {
    settings->setArrayIndex(i);
    settings->setValue(QStringLiteral("name"), presets[i].name);
    settings->setValue(QStringLiteral("pan"), presets[i].pan);
    settings->setValue(QStringLiteral("tilt"), presets[i].tilt);
    settings->setValue(QStringLiteral("zoom"), presets[i].zoom);
  }
  settings->endArray();
  settings->endGroup();
  settings->sync();
}

// An unknown model leaves the panel as it is. Otherwise the mirror and speed are restored first
// and the presets last, each with a default if nothing is stored.
void frm_main_ptz::load_settings() {
  if (device_model == hal::device_model_e::UNKNOWN) return;
  {
    const auto settings = app_config::open_settings();
    const QString group = app_config::settings_key(settings_group());
    mirrored = settings->value(group + QStringLiteral("/mirror"), false).toBool();
    {
      // Loading writes nothing back: the switch's handler would store the old speed.
      const QSignalBlocker quiet(ui->chkMirror);
      ui->chkMirror->setChecked(mirrored);
    }
    // The clamp guards the lookup below: a stored 7 becomes 2 and a stored -1 becomes 0, while an
    // id outside the group would give a null button.
    speed_index = std::clamp(settings->value(group + QStringLiteral("/speed"), 0).toInt(), 0, 2);
  }
  speed_group->button(speed_index)->setChecked(true);
  ui->wgtGaugeCloud->setAutoRepeatInterval(150 / (speed_index + 1));
  load_presets();
}

void frm_main_ptz::load_presets() {
  if (device_model == hal::device_model_e::UNKNOWN) return;
  // The previous model's buttons go first; otherwise its presets would mix with the loaded ones
  // and block equal names.
  clear_presets();
  const auto settings = app_config::open_settings();
  settings->beginGroup(app_config::settings_key(settings_group() + QStringLiteral("/presets")));
  const int stored = settings->beginReadArray(presets_array);
  // Only the first six entries count, also when some of them are unusable.
  for (int i = 0; i < std::min(stored, max_presets); ++i) {
    settings->setArrayIndex(i);
    const QString name = settings->value(QStringLiteral("name")).toString().trimmed();
    const bool known =
        std::any_of(presets.begin(), presets.end(), [&](const ptz_preset_s &p) { return p.name == name; });
    // Blank and repeated names are dropped, which keeps the rule of add_preset_point for a file
    // edited by hand. With repeats the first entry wins.
    if (name.isEmpty() || known) continue;
    create_preset_button(name, settings->value(QStringLiteral("pan"), 0).toInt(),
                         settings->value(QStringLiteral("tilt"), 0).toInt(),
                         settings->value(QStringLiteral("zoom"), 50).toInt());
  }
  settings->endArray();
  settings->endGroup();
  // Needed even when nothing was loaded, because this is what places the add button in the first
  // cell.
  rebuild_preset_grid();
}
