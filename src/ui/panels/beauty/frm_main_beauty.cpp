/*
 * Runs a collapsible section that holds a beauty preset editor behind an on/off switch. The header
 * button shows or hides the body; the switch separately shows or hides the editor's container and
 * passes its state to the editor, which announces it. Presets and slider values stay with the
 * editor, so only widget state lives here. The widgets must be built before the signals are
 * connected, since the switch handler uses the editor created along with them.
 */
#include "frm_main_beauty.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

#include "frm_preview_beauty.h"
#include "panel_style.h"
#include "ui_frm_main_beauty.h"

namespace {

const QString expand_picture = QStringLiteral(":/resources/control/expand.png");
const QString collapse_picture = QStringLiteral(":/resources/control/collapse.png");
const QString switch_on_picture = QStringLiteral(":/resources/control/chk_on.png");
const QString switch_off_picture = QStringLiteral(":/resources/control/chk_off.png");

const QString row_label_style = QStringLiteral(" background: transparent; color: #a1a1a1; font-size: 13px;");
const QString title_style = QStringLiteral(" background: transparent; color: #FFFFFF; font-size: 14px;");
const QString switch_style = QStringLiteral(
    "QCheckBox::indicator { width: 36px; height: 20px; }QCheckBox::indicator:unchecked { image: url(%1); }"
    "QCheckBox::indicator:checked { image: url(%2); }");
const QString header_style = QStringLiteral(
    "QPushButton { background-color: #1A1D23; border: none; color: #FFFFFF; font-size: 13px; padding: 4px 12px; "
    "border-radius: 4px; }QPushButton:hover { background-color: #3A3D43; }"
    "QPushButton:pressed { background-color: #0E1013; }QPushButton:disabled { color: #555555; }");

}  // namespace

frm_main_beauty::frm_main_beauty(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::frm_main_beauty>()) {
  ui->setupUi(this);
  init_ui();
  init_signals();
}

// Defined here, where the generated Ui class is complete; the header only declares it, and
// unique_ptr needs the full type to delete it.
frm_main_beauty::~frm_main_beauty() = default;

void frm_main_beauty::init_ui() {
  ui->lblBeautyEnable->setStyleSheet(row_label_style);
  // The order of the arguments matters: %1 is the unchecked picture and %2 the checked one.
  ui->chkBeautyEnable->setStyleSheet(switch_style.arg(switch_off_picture, switch_on_picture));
  ui->chkBeautyEnable->setChecked(false);
  ui->hlayBeautyEnable->setContentsMargins(25, 0, 23, 0);
  ui->wgtBeauty->hide();

  auto *title = new QLabel(tr("高级美颜"), ui->btnBeauty);
  title->setStyleSheet(title_style);
  arrow_ = panel_style::add_section_header(ui->btnBeauty, title);

  ui->btnBeauty->setStyleSheet(header_style);
  connect(ui->btnBeauty, &QPushButton::clicked, this, &frm_main_beauty::toggle_body);
  // The selector names this one widget, so the black background does not spread to the controls
  // inside it.
  ui->wgtBeauty->setStyleSheet(
      QStringLiteral("QWidget#%1 { background-color: #000000; }").arg(ui->wgtBeauty->objectName()));

  // The editor stretches with the section on a transparent background, inset like the rows.
  preview_beauty_ = new frm_preview_beauty(this);
  // A fixed width of QWIDGETSIZE_MAX would also raise the minimum; only the maximum is lifted.
  preview_beauty_->setMinimumWidth(0);
  // The editor's constructor fixes its width at 318, which sets both bounds, so both have to be
  // lifted before it can stretch.
  preview_beauty_->setMaximumWidth(QWIDGETSIZE_MAX);
  if (auto *container = preview_beauty_->findChild<QWidget *>(QStringLiteral("container")))
    container->setStyleSheet(QStringLiteral("QWidget#container { background: transparent; border: none; }"));
  if (auto *root = preview_beauty_->findChild<QVBoxLayout *>(QStringLiteral("rootLayout"))) {
    const QMargins margins = root->contentsMargins();
    root->setContentsMargins(25, margins.top(), 23, margins.bottom());
  }
  ui->beautyPanelLayout->addWidget(preview_beauty_);
  ui->wgtBeautyPanelContainer->hide();
}

void frm_main_beauty::init_signals() {
  connect(ui->chkBeautyEnable, &QCheckBox::stateChanged, this, &frm_main_beauty::on_switch_changed);
}

void frm_main_beauty::toggle_body() {
  // isHidden() tells whether the body itself was hidden. isVisible() would also be false while a
  // parent is hidden, and the toggle would then open a body that is already open.
  const bool open = ui->wgtBeauty->isHidden();
  ui->wgtBeauty->setVisible(open);
  arrow_->setPixmap(QPixmap(open ? collapse_picture : expand_picture));
}

void frm_main_beauty::on_switch_changed(int state) {
  const bool on = state == Qt::Checked;
  ui->wgtBeautyPanelContainer->setVisible(on);
  preview_beauty_->set_beauty_enabled(on);
}

void frm_main_beauty::reset_to_defaults() {
  // If the switch was on, its handler runs within this call, so the editor announces "off" before
  // its presets are reset. If it was already off, nothing is announced. The section stays open or
  // collapsed as it was.
  ui->chkBeautyEnable->setChecked(false);
  preview_beauty_->reset_presets();
}
