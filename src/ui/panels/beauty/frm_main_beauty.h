// The beauty section of the main window's feature column: a collapsible header "高级美颜", the
// switch "开启美颜" and, while the switch is on, an embedded beauty preset editor. Nothing of
// its own is stored: the switch starts off and the section collapsed at every start.
#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class frm_preview_beauty;

namespace Ui {
class frm_main_beauty;
}

class frm_main_beauty : public QWidget {
  Q_OBJECT

 public:
  explicit frm_main_beauty(QWidget *parent = nullptr);
  ~frm_main_beauty() override;

  frm_preview_beauty *preview_beauty() const { return preview_beauty_; }
  // Factory reset: the switch off, then the embedded editor's presets reset.
  void reset_to_defaults();

 private:
  void init_ui();
  void init_signals();
  void toggle_body();
  void on_switch_changed(int state);

  std::unique_ptr<Ui::frm_main_beauty> ui;
  frm_preview_beauty *preview_beauty_ = nullptr;
  QLabel *arrow_ = nullptr;
};
