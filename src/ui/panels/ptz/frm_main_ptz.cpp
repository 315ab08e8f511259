// Construction, the sections and what is shown for each PTZ mode, capability and view.
#include "frm_main_ptz.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>

#include "focus_slider.h"
#include "gauge_cloud.h"
#include "gauge_ptz_map.h"
#include "hal/device_profile.h"
#include "panel_style.h"
#include "ptz_styles.h"
#include "ui_frm_main_ptz.h"
#include "viewmodels/camera_view_model.h"

frm_main_ptz::frm_main_ptz(QWidget *parent) : QWidget(parent), ui(new Ui::frm_main_ptz) {
  ui->setupUi(this);
  read_back_timer = new QTimer(this);
  read_back_timer->setObjectName(QStringLiteral("ptzReadBackTimer"));
  // Single shot: each start leads to one stop_ptz call, and starting the timer again while it runs
  // begins the delay anew.
  read_back_timer->setSingleShot(true);
  read_back_timer->setInterval(read_back_delay_ms);
  connect(read_back_timer, &QTimer::timeout, this, &frm_main_ptz::stop_ptz);

  // Reads only flags and form widgets, so it can run before the init functions create the arrows,
  // the labels and the zoom slider.
  refresh_visibility();
  init_ptz_btn();
  init_zoom_row();
  init_settings_section();
  init_preset_section();
  init_speed_buttons();
}

// ui is a plain owning pointer. Deleting it frees only the struct of widget pointers; the widgets
// are children of this panel and go with the QWidget base.
frm_main_ptz::~frm_main_ptz() { delete ui; }

void frm_main_ptz::init_ptz_btn() {
  title_label = new QLabel(tr("云台控制"), ui->btnPtz);
  title_label->setStyleSheet(panel_style::section_title);
  ptz_arrow = panel_style::add_section_header(ui->btnPtz, title_label);
  ui->btnPtz->setStyleSheet(ptz_styles::header);
  connect(ui->btnPtz, &QPushButton::clicked, this, &frm_main_ptz::toggle_ptz_section);

  if (GaugeCloud *pad = ui->wgtGaugeCloud) {
    pad->setAutoRepeat(true);
    pad->setAutoRepeatDelay(500);
    // A higher speed index shortens the repeat interval: 0 gives 150, 1 gives 75 and 2 gives 50.
    // Adding 1 keeps the divisor from being zero at the slowest index.
    pad->setAutoRepeatInterval(150 / (speed_index + 1));
    connect(pad, &GaugeCloud::mouseClicked, this, [this](int position, const QString &) { on_pad_clicked(position); });
    connect(pad, &GaugeCloud::mousePressed, this,
            [this](int position, const QString &) { on_pad_long_pressed(position); });
    connect(pad, &GaugeCloud::mouseReleased, this,
            [this](int position, const QString &) { on_pad_released(position); });
  }
  ptz_map = ui->wgtPtzMap;
  if (ptz_map) {
    // Dragging has its own pair of handlers: positions go to on_map_dragged while the drag lasts,
    // and its end goes to stop_xu_ptz, not to the stop_ptz that the read-back timer calls.
    connect(ptz_map, &GaugePtzMap::position_dragged, this, &frm_main_ptz::on_map_dragged);
    connect(ptz_map, &GaugePtzMap::drag_finished, this, &frm_main_ptz::stop_xu_ptz);
  }
}

void frm_main_ptz::init_zoom_row() {
  ui->btnZoom->setStyleSheet(ptz_styles::header);
  auto *layout = new QHBoxLayout(ui->btnZoom);
  layout->setContentsMargins(25, 0, 23, 0);
  layout->setSpacing(6);
  auto *label = new QLabel(tr("缩放"), ui->btnZoom);
  label->setObjectName(QStringLiteral("lblZoom"));
  label->setStyleSheet(panel_style::row_label);
  label->setMinimumWidth(70);
  zoom_slider = new focus_slider(Qt::Horizontal, ui->btnZoom);
  zoom_slider->setObjectName(QStringLiteral("sliderZoom"));
  zoom_slider->setRange(0, 100);
  zoom_slider->setValue(zoom_percent);
  zoom_slider->setStyleSheet(ptz_styles::zoom_slider);
  zoom_value_label = new QLabel(QString::number(zoom_percent), ui->btnZoom);
  zoom_value_label->setObjectName(QStringLiteral("lblZoomValue"));
  zoom_value_label->setStyleSheet(panel_style::row_label);
  zoom_value_label->setMinimumWidth(30);
  zoom_value_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  panel_style::keep_to_text_height(label);
  panel_style::keep_to_text_height(zoom_value_label);
  layout->addWidget(label);
  layout->addWidget(zoom_slider);
  layout->addWidget(zoom_value_label);
  // Connected after setRange and setValue, so loading the starting zoom_percent does not reach
  // on_zoom_slider_changed as if the user had moved the slider.
  connect(zoom_slider, &QSlider::valueChanged, this, &frm_main_ptz::on_zoom_slider_changed);
}

void frm_main_ptz::init_settings_section() {
  auto *title = new QLabel(tr("云台设置"), ui->btnPtzSetting);
  title->setStyleSheet(ptz_styles::sub_header_label);
  title->setMinimumWidth(70);
  settings_arrow = panel_style::add_section_header(ui->btnPtzSetting, title);
  ui->btnPtzSetting->setStyleSheet(ptz_styles::sub_header);
  connect(ui->btnPtzSetting, &QPushButton::clicked, this, &frm_main_ptz::toggle_settings_section);

  for (QLabel *label : {ui->lblSpeed, ui->lblInvertedMount, ui->lblMirror})
    label->setStyleSheet(panel_style::row_label);
  ui->wgtPtzSetting->setContentsMargins(25, 0, 23, 0);
  ui->chkInvertedMount->setStyleSheet(panel_style::switch_check_box());
  ui->chkMirror->setStyleSheet(panel_style::switch_check_box());
  // stateChanged also fires when code sets a box. Code that only displays a reported state must
  // block the box's signals, as apply_client_settings does for the inverted mount.
  connect(ui->chkMirror, &QCheckBox::stateChanged, this, &frm_main_ptz::on_mirror_changed);
  connect(ui->chkInvertedMount, &QCheckBox::stateChanged, this, &frm_main_ptz::on_inverted_mount_changed);
}

void frm_main_ptz::init_preset_section() {
  auto *title = new QLabel(tr("预设点"), ui->btnPresetPoint);
  title->setStyleSheet(ptz_styles::sub_header_label);
  presets_arrow = panel_style::add_section_header(ui->btnPresetPoint, title);
  ui->btnPresetPoint->setStyleSheet(ptz_styles::sub_header);
  connect(ui->btnPresetPoint, &QPushButton::clicked, this, &frm_main_ptz::toggle_presets_section);

  preset_grid = ui->presetGridLayout;
  if (preset_grid) preset_grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  create_add_button();
  rebuild_preset_grid();
}

void frm_main_ptz::init_speed_buttons() {
  speed_group = new QButtonGroup(this);
  speed_group->setExclusive(true);
  // The ids 0, 1 and 2 run from slow to fast and are what on_speed_clicked receives.
  speed_group->addButton(ui->btnSpeedSlow, 0);
  speed_group->addButton(ui->btnSpeedMedium, 1);
  speed_group->addButton(ui->btnSpeedFast, 2);
  ui->btnSpeedSlow->setStyleSheet(ptz_styles::speed_slow);
  ui->btnSpeedMedium->setStyleSheet(ptz_styles::speed_medium);
  ui->btnSpeedFast->setStyleSheet(ptz_styles::speed_fast);
  ui->btnSpeedSlow->setChecked(true);
  // idClicked follows clicks, not setChecked, so preselecting the slow button does not call the
  // handler.
  connect(speed_group, &QButtonGroup::idClicked, this, &frm_main_ptz::on_speed_clicked);
}

// Each call adds connections and removes none, so a given model should be set once. Null only
// clears the pointer, which makes xu_ptz_available return false.
void frm_main_ptz::set_view_model(camera_view_model *model) {
  view_model = model;
  if (!model) return;
  if (ptz_map) {
    connect(model, &camera_view_model::resolution_changed, ptz_map, &GaugePtzMap::set_resolution);
    // The signal covers later changes only; the map gets the resolution already in force here.
    ptz_map->set_resolution(model->current_resolution());
  }
  connect(model, &camera_view_model::control_value_updated, this, &frm_main_ptz::on_control_value_updated);
  connect(model, &camera_view_model::xu_client_settings_updated, this, &frm_main_ptz::apply_client_settings);
}

// Does nothing when the model is unchanged, so load_settings runs only on a real change. A model
// without a profile counts as having no inverted-mount option, which hides that row and makes
// apply_client_settings ignore the reported flip.
void frm_main_ptz::set_device_model(hal::device_model_e model) {
  if (model == device_model) return;
  device_model = model;
  const hal::device_profile_s *profile = hal::device_profile_for_model(model);
  mount_option = profile && profile->inverted_mount != 0;
  ui->hlayInvertedMount->setVisible(mount_option);
  ui->chkInvertedMount->setVisible(mount_option);
  ui->lblInvertedMount->setVisible(mount_option);
  load_settings();
}

// ---- what is shown ----

void frm_main_ptz::refresh_visibility() {
  const bool open = ptz_expanded;
  ui->wgtPtz->setVisible(open && ptz_mode != 0);
  // The two sub-section bodies follow their own flags without testing open, because
  // toggle_ptz_section clears both flags each time the main section opens or closes.
  ui->wgtPtzSetting->setVisible(settings_expanded);
  ui->wgtPresetPoint->setVisible(presets_expanded);
  ui->btnPtzSetting->setVisible(open && ptz_mode != 1);
  ui->btnPresetPoint->setVisible(open && ptz_mode != 0);
  ui->hlayZoom->setVisible(open);
}

// Mode 0 shows neither map nor pad, mode 1 shows the map, and higher modes show the pad with its
// speed and mirror rows. With the section open, mode 2 therefore shows the pad and the settings
// header, while mode 1 shows the map and hides both.
void frm_main_ptz::set_ptz_mode(int mode) {
  ptz_mode = mode;
  const bool open = ptz_expanded;
  const bool pad_mode = mode > 1;
  ui->wgtSpeed->setVisible(pad_mode);
  ui->hlayMirror->setVisible(pad_mode);
  ui->lblMirror->setVisible(pad_mode);
  ui->chkMirror->setVisible(pad_mode);
  ui->btnPtzSetting->setVisible(open && mode != 1);
  // The map mode has no settings: its section closes.
  if (mode == 1) show_settings_section(false);
  if (ptz_map) ptz_map->setVisible(open && mode == 1);
  ui->wgtGaugeCloud->setVisible(open && pad_mode);
  // While the section is closed these stay as they are; toggle_ptz_section works them out from
  // ptz_mode when it opens.
  if (open) {
    ui->wgtPtz->setVisible(mode != 0);
    ui->btnPresetPoint->setVisible(mode != 0);
    ui->wgtPresetPoint->setVisible(presets_expanded && mode != 0);
  }
  ui->hlayZoom->setVisible(open && mode != 0);
  title_label->setText(tr("云台控制"));
  // What the desktop view disables depends on the mode, so it is applied again here. Going from
  // mode 2 to mode 1 with that view on enables the map and presets again.
  if (desktop_top_view) set_desktop_top_view(true);
}

void frm_main_ptz::toggle_ptz_section() {
  ptz_expanded = !ptz_expanded;
  panel_style::show_section_open(ptz_arrow, ptz_expanded);
  // Closing the section closes its open sub-sections, also where the desk view disabled their
  // headers.
  if (settings_expanded) show_settings_section(false);
  if (presets_expanded) show_presets_section(false);
  const bool open = ptz_expanded;
  // ptz_expanded already holds the new state here. The speed and mirror rows are left out because
  // they depend on the mode alone, and set_ptz_mode sets them.
  ui->wgtPtz->setVisible(open && ptz_mode != 0);
  if (ptz_map) ptz_map->setVisible(open && ptz_mode == 1);
  ui->wgtGaugeCloud->setVisible(open && ptz_mode != 0 && ptz_mode != 1);
  ui->btnPtzSetting->setVisible(open && ptz_mode != 1);
  ui->btnPresetPoint->setVisible(open && ptz_mode != 0);
  ui->hlayZoom->setVisible(open);
}

void frm_main_ptz::toggle_settings_section() { show_settings_section(!settings_expanded); }

void frm_main_ptz::toggle_presets_section() { show_presets_section(!presets_expanded); }

// Flag, arrow and body change together here; setting settings_expanded directly would leave the
// arrow and body showing the old state.
void frm_main_ptz::show_settings_section(bool open) {
  settings_expanded = open;
  panel_style::show_section_open(settings_arrow, open);
  ui->wgtPtzSetting->setVisible(open);
}

void frm_main_ptz::show_presets_section(bool open) {
  presets_expanded = open;
  panel_style::show_section_open(presets_arrow, open);
  ui->wgtPresetPoint->setVisible(open);
}

void frm_main_ptz::apply_ptz_capability(bool pan, bool tilt) {
  pan_supported = pan;
  tilt_supported = tilt;
  // One axis is enough: tilt without pan still shows the header. With neither axis everything is
  // hidden, but ptz_expanded keeps its value.
  const bool any = pan || tilt;
  ui->btnPtz->setVisible(any);
  if (ptz_map) ptz_map->setVisible(any && ptz_expanded && ptz_mode == 1);
  if (!any) {
    ui->wgtPtz->hide();
    ui->hlayZoom->hide();
    ui->btnPtzSetting->hide();
    ui->btnPresetPoint->hide();
  }
}

void frm_main_ptz::set_desktop_top_view(bool on) {
  desktop_top_view = on;
  // In the desktop top view the camera looks straight down: only the map mode keeps moving.
  const bool enabled = !on || ptz_mode == 1;
  // The controls are disabled, not hidden, so the layout stays put. With the view on, mode 2 gives
  // false and mode 1 gives true; with it off, every mode gives true.
  ui->wgtGaugeCloud->setEnabled(enabled);
  if (ptz_map) ptz_map->setEnabled(enabled);
  ui->wgtSpeed->setEnabled(enabled);
  ui->chkMirror->setEnabled(enabled);
  ui->chkInvertedMount->setEnabled(enabled);
  ui->btnPresetPoint->setEnabled(enabled);
  ui->wgtPresetPoint->setEnabled(enabled);
}

void frm_main_ptz::apply_client_settings(hal::client_settings_status_s status) {
  // Reports are ignored unless the extension unit offers PTZ, so the desktop state and the mount
  // flag keep their earlier values.
  if (!xu_ptz_available()) return;
  set_desktop_top_view(status.desktop);
  if (mount_option) {
    inverted_mount = status.flip;
    // Keeps setChecked from reaching on_inverted_mount_changed, so a reported flip is not handled
    // as a user's choice. The blocker ends with this block, and later clicks work normally.
    const QSignalBlocker quiet(ui->chkInvertedMount);
    ui->chkInvertedMount->setChecked(status.flip);
  }
}

// The null test comes first, so capabilities are read only from an existing model. Nothing is
// cached, so each call reflects what the model reports at that moment.
bool frm_main_ptz::xu_ptz_available() const { return view_model && view_model->xu_capabilities().bytes[17] != 0; }
