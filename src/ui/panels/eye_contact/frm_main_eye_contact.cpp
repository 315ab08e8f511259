/*
 * Builds a collapsible section with one switch and keeps that switch, a member flag and the stored
 * settings in step. The constructor connects the switch before it reads the settings, so a stored
 * "on" takes the same path as a click: flag, settings, then signal. Resetting also goes through
 * the switch, which leaves one handler to write and announce the state.
 */
#include "frm_main_eye_contact.h"

#include <QLabel>
#include <QSettings>

#include "app_config/app_config.h"
#include "panel_style.h"
#include "ui_frm_main_eye_contact.h"

namespace {

const QString settings_group = QStringLiteral("eye_contact");
const QString enabled_key = QStringLiteral("enabled");

}  // namespace

frm_main_eye_contact::frm_main_eye_contact(QWidget *parent) : QWidget(parent), ui(new Ui::frm_main_eye_contact) {
  ui->setupUi(this);
  ui->widget->hide();  // the section starts collapsed
  init_ui();
  init_signals();
  load_settings();
}

frm_main_eye_contact::~frm_main_eye_contact() { delete ui; }

void frm_main_eye_contact::init_ui() {
  ui->lblEyeContact->setStyleSheet(panel_style::row_label);
  ui->lblEyeContactTip->setStyleSheet(
      QStringLiteral("QLabel { background: transparent; border: none; color: #C8CBD2; font-size: 13px; }"));
  ui->chkEyeContact->setStyleSheet(panel_style::switch_check_box());
  ui->widget->setContentsMargins(25, 0, 23, 0);

  auto *title = new QLabel(tr("眼神交流"), ui->btnEyeContact);
  title->setStyleSheet(panel_style::section_title);
  arrow_label = panel_style::add_section_header(ui->btnEyeContact, title);
  ui->btnEyeContact->setStyleSheet(panel_style::header_button());
  connect(ui->btnEyeContact, &QPushButton::clicked, this, &frm_main_eye_contact::toggle_body);
}

void frm_main_eye_contact::toggle_body() {
  const bool open = !ui->widget->isVisible();
  ui->widget->setVisible(open);
  panel_style::show_section_open(arrow_label, open);
}

void frm_main_eye_contact::init_signals() {
  connect(ui->chkEyeContact, &QCheckBox::toggled, this, &frm_main_eye_contact::on_switch_toggled);
}

// The value is stored and synced before the signal goes out, so a slot that reads the settings
// already finds the new one. Setting the box to the state it already has does not come here.
void frm_main_eye_contact::on_switch_toggled(bool checked) {
  eye_contact_enabled = checked;
  {
    const auto settings = app_config::open_settings();
    settings->beginGroup(app_config::settings_key(settings_group));
    settings->setValue(enabled_key, checked);
    settings->endGroup();
    settings->sync();
  }
  emit eye_contact_enabled_changed(checked);
}

void frm_main_eye_contact::load_settings() {
  bool stored = false;
  {
    const auto settings = app_config::open_settings();
    settings->beginGroup(app_config::settings_key(settings_group));
    stored = settings->value(enabled_key, false).toBool();
    settings->endGroup();
  }
  // Set directly because setChecked emits nothing when the box already shows the stored state, and
  // then the handler would not run.
  eye_contact_enabled = stored;
  // A stored "on" runs the switch handler, which writes the same value back and announces it.
  ui->chkEyeContact->setChecked(stored);
}

void frm_main_eye_contact::reset_to_defaults() { ui->chkEyeContact->setChecked(false); }
