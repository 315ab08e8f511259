/*
 * Builds a collapsible section with a mute switch and a factory-reset button, and turns both into
 * client-settings commands on the view model. Status reports come back through
 * apply_client_settings, which sets the same switch under a guard flag, so a report is displayed
 * but not echoed. Until set_view_model supplies a model, the section still opens and closes but
 * sends no command.
 */
#include "frm_main_more_setting.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "panel_style.h"
#include "ui_frm_main_more_setting.h"
#include "viewmodels/camera_view_model.h"

frm_main_more_setting::frm_main_more_setting(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::frm_main_more_setting>()) {
  ui->setupUi(this);

  auto *title = new QLabel(tr("更多设置"), ui->btnMoreSetting);
  title->setStyleSheet(panel_style::section_title);
  header_arrow = panel_style::add_section_header(ui->btnMoreSetting, title);
  header_arrow->setObjectName(QStringLiteral("lblMoreSettingArrow"));
  ui->btnMoreSetting->layout()->setSpacing(0);
  ui->btnMoreSetting->setStyleSheet(panel_style::header_button());
  ui->btnMoreSetting->setCursor(Qt::PointingHandCursor);

  ui->widget->setContentsMargins(25, 0, 23, 0);
  ui->lblMicMute->setStyleSheet(panel_style::row_label);
  ui->chkMicMute->setStyleSheet(panel_style::switch_check_box());

  ui->btnFactoryDataReset->setText(tr("恢复出厂默认"));
  ui->btnFactoryDataReset->setStyleSheet(panel_style::header_button());
  ui->btnFactoryDataReset->setCursor(Qt::PointingHandCursor);

  // The body starts hidden, so the first header click finds it closed and opens it.
  ui->widget->hide();

  connect(ui->btnMoreSetting, &QPushButton::clicked, this, &frm_main_more_setting::on_header_clicked);
  connect(ui->chkMicMute, &QCheckBox::toggled, this, &frm_main_more_setting::on_mute_toggled);
  connect(ui->btnFactoryDataReset, &QPushButton::clicked, this, &frm_main_more_setting::on_factory_reset_clicked);
}

frm_main_more_setting::~frm_main_more_setting() = default;

void frm_main_more_setting::set_view_model(camera_view_model *vm) { view_model = vm; }

void frm_main_more_setting::apply_client_settings(const hal::client_settings_status_s &status) {
  // The switch's handler runs on a change but sends nothing while the guard is up.
  applying_status = true;
  // setChecked emits toggled synchronously when the value differs, so on_mute_toggled runs before
  // the flag drops on the next line.
  ui->chkMicMute->setChecked(status.mute);
  applying_status = false;
}

// isVisibleTo(this) ignores whether the panel itself is on screen; isVisible() would report an
// open body as closed while a parent is hidden.
void frm_main_more_setting::on_header_clicked() {
  // The body's own visibility is the open state.
  const bool open = !ui->widget->isVisibleTo(this);
  ui->widget->setVisible(open);
  panel_style::show_section_open(header_arrow, open);
}

void frm_main_more_setting::on_mute_toggled(bool checked) {
  if (applying_status || !view_model) return;
  view_model->set_xu_client_settings(hal::client_settings_mode_e::mute, checked ? 1 : 0);
}

void frm_main_more_setting::on_factory_reset_clicked() {
  if (view_model) view_model->set_xu_client_settings(hal::client_settings_mode_e::factory_default, 0);
  // Emitted with or without a view model, so the signal reports the click and not a completed
  // reset.
  emit factory_reset_triggered();
}
