// The connection tutorial: a navigation column of camera models in collapsible groups and one
// page per model with its connection picture, an instruction and three tips. The pictures follow
// their labels' size. No settings, no signals.
#pragma once

#include "frm_base.h"

class Ui_frm_con_help;

class frm_con_help : public frm_base {
  Q_OBJECT

 public:
  explicit frm_con_help(QWidget *parent = nullptr);
  ~frm_con_help() override;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void init_ui() override;
  void init_window() override;
  void init_signals() override;
  void init_data() override;

 private slots:
  void switch_page(int index);
  void toggle_qx_children(bool checked);
  void toggle_other_children(bool checked);

 private:
  Ui_frm_con_help *ui;
};
