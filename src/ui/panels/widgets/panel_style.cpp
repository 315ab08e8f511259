/*
 * Builds the style sheets and header rows of collapsible sections. A caller runs
 * add_section_header once, keeps the chevron it returns and passes it to show_section_open
 * whenever the section folds or unfolds; until then the header shows the closed picture.
 */
#include "panel_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>

namespace panel_style {

QString switch_check_box() {
  return QStringLiteral(
             "QCheckBox::indicator { width: 36px; height: 20px; }"
             "QCheckBox::indicator:unchecked { image: url(%1); }"
             "QCheckBox::indicator:checked { image: url(%2); }")
      .arg(switch_off_icon, switch_on_icon);
}

QString header_button() {
  return QStringLiteral(
      "QPushButton { background-color: #1A1D23; border: none; color: #FFFFFF; font-size: 13px; "
      "padding: 4px 12px; border-radius: 4px; }"
      "QPushButton:hover { background-color: #3A3D43; }"
      "QPushButton:pressed { background-color: #0E1013; }"
      "QPushButton:disabled { color: #555555; }");
}

void keep_to_text_height(QLabel *label) {
  // With Maximum, the label's size hint becomes its upper height limit; the horizontal policy
  // stays as it was.
  label->setSizePolicy(label->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
}

QLabel *add_section_header(QPushButton *button, QLabel *title) {
  // The button must not have a layout yet, as Qt refuses to install a second one.
  auto *layout = new QHBoxLayout(button);
  layout->setContentsMargins(25, 0, 23, 0);
  keep_to_text_height(title);
  layout->addWidget(title);
  layout->addItem(new QSpacerItem(350, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto *chevron = new QLabel(button);
  chevron->setFixedSize(20, 20);
  chevron->setScaledContents(true);
  chevron->setPixmap(QPixmap(expand_icon));
  layout->addWidget(chevron);
  return chevron;
}

void show_section_open(QLabel *chevron, bool open) {
  if (chevron) chevron->setPixmap(QPixmap(open ? collapse_icon : expand_icon));
}

}  // namespace panel_style
