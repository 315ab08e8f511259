#include "frm_main_more_setting.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "ui_frm_main_more_setting.h"
#include "viewmodels/camera_view_model.h"

namespace {

const QString expand_picture = QStringLiteral(":/resources/control/expand.png");
const QString collapse_picture = QStringLiteral(":/resources/control/collapse.png");
const QString switch_on_picture = QStringLiteral(":/resources/control/chk_on.png");
const QString switch_off_picture = QStringLiteral(":/resources/control/chk_off.png");

const char title_style[] = " background: transparent; color: #FFFFFF; font-size: 14px;";
const char label_style[] = " background: transparent; color: #a1a1a1; font-size: 13px;";
const char button_style[] =
    "QPushButton { background-color: #1A1D23; border: none; color: #FFFFFF; font-size: 13px; padding: 4px 12px; "
    "border-radius: 4px; }QPushButton:hover { background-color: #3A3D43; }QPushButton:pressed { background-color: "
    "#0E1013; }QPushButton:disabled { color: #555555; }";

}  // namespace

frm_main_more_setting::frm_main_more_setting(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::frm_main_more_setting>()) {
  ui->setupUi(this);

  auto *header = new QHBoxLayout(ui->btnMoreSetting);
  header->setContentsMargins(25, 0, 23, 0);
  header->setSpacing(0);
  auto *title = new QLabel(tr("更多设置"), ui->btnMoreSetting);
  title->setStyleSheet(QLatin1String(title_style));
  header->addWidget(title);
  header->addStretch(1);
  header_arrow = new QLabel(ui->btnMoreSetting);
  header_arrow->setObjectName(QStringLiteral("lblMoreSettingArrow"));
  header_arrow->setFixedSize(20, 20);
  header_arrow->setScaledContents(true);
  header_arrow->setPixmap(QPixmap(expand_picture));
  header->addWidget(header_arrow);
  ui->btnMoreSetting->setStyleSheet(QLatin1String(button_style));
  ui->btnMoreSetting->setCursor(Qt::PointingHandCursor);

  ui->widget->setContentsMargins(25, 0, 23, 0);
  ui->lblMicMute->setStyleSheet(QLatin1String(label_style));
  ui->chkMicMute->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 36px; height: 20px; "
                                               "}QCheckBox::indicator:unchecked { image: url(%1); "
                                               "}QCheckBox::indicator:checked { image: url(%2); }")
                                    .arg(switch_off_picture, switch_on_picture));

  ui->btnFactoryDataReset->setText(tr("恢复出厂默认"));
  ui->btnFactoryDataReset->setStyleSheet(QLatin1String(button_style));
  ui->btnFactoryDataReset->setCursor(Qt::PointingHandCursor);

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
  ui->chkMicMute->setChecked(status.mute);
  applying_status = false;
}

void frm_main_more_setting::on_header_clicked() {
  // The body's own visibility is the open state.
  const bool open = !ui->widget->isVisibleTo(this);
  ui->widget->setVisible(open);
  header_arrow->setPixmap(QPixmap(open ? collapse_picture : expand_picture));
}

void frm_main_more_setting::on_mute_toggled(bool checked) {
  if (applying_status || !view_model) return;
  view_model->set_xu_client_settings(hal::client_settings_mode_e::mute, checked ? 1 : 0);
}

void frm_main_more_setting::on_factory_reset_clicked() {
  if (view_model) view_model->set_xu_client_settings(hal::client_settings_mode_e::factory_default, 0);
  emit factory_reset_triggered();
}
