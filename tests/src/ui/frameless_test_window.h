// A window on the frameless base with the title bar and body the base looks for, built in code
// the way a form builds them, and a record of the order of its set-up steps.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "frm_base.h"

// A title bar that counts the mouse presses that reach it (those the base did not consume).
class counting_title_bar : public QWidget {
 public:
  using QWidget::QWidget;
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent *event) override {
    ++presses;
    QWidget::mousePressEvent(event);
  }
};

class frameless_test_window : public frm_base {
 public:
  explicit frameless_test_window(bool with_max_button = true) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    title_bar = new counting_title_bar(this);
    title_bar->setObjectName("customTitleBar");
    title_bar->setFixedHeight(32);
    auto *row = new QHBoxLayout(title_bar);
    row->setContentsMargins(8, 1, 1, 1);
    auto *label = new QLabel(title_bar);
    label->setObjectName("customTitleLabel");
    row->addWidget(label);
    row->addStretch(1);
    QStringList names{"btnFullscreen", "btnMin"};
    if (with_max_button) names << "btnMax";
    names << "btnClose";
    for (const QString &name : names) {
      auto *button = new QPushButton(name, title_bar);
      button->setObjectName(name);
      button->setFixedSize(36, 32);
      row->addWidget(button);
    }
    auto *client = new QWidget(this);
    client->setObjectName("clientArea");
    layout->addWidget(title_bar);
    layout->addWidget(client, 1);
    init();
  }

  QStringList steps;
  counting_title_bar *title_bar = nullptr;

  using frm_base::changeEvent;
  using frm_base::eventFilter;

 protected:
  void init_ui() override { steps << "ui"; }
  void init_window() override { steps << "window"; }
  void init_signals() override { steps << "signals"; }
  void init_data() override { steps << "data"; }
};
