// The beauty preset and parameter editor: seven sliders, the number of faces to beautify, the
// built-in presets 原生 and 经典 and up to four presets of the user's own. It only emits its
// signals (declared by preview_beauty_popup_i); the view model turns them into effect settings.
// The main window's beauty section embeds one; the preview window shows another as a popup.
// Both share one preset model (beauty_preset_store), which keeps the settings group "beauty".
#pragma once

#include <QList>
#include <QTimer>

#include <memory>

#include "beauty_preset_store.h"
#include "preview_beauty_popup_i.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QSlider;

namespace Ui {
class frm_preview_beauty;
}

class frm_preview_beauty : public preview_beauty_popup_i {
  Q_OBJECT

 public:
  explicit frm_preview_beauty(QWidget *parent = nullptr);
  ~frm_preview_beauty() override;

  void set_beauty_enabled(bool enabled) override;
  bool is_beauty_enabled() const override { return beauty_enabled_; }
  beauty_params_s params() const override { return params_; }
  int people_limit() const override { return people_limit_; }
  void show_popup(QWidget *anchor) override;
  void hide_popup() { hide(); }
  // Factory reset: no user presets, the built-in values, 原生 current, limit 1.
  void reset_presets();
  // Clamps to 1-3, checks the matching people button and announces the limit.
  void set_people_limit(int limit);

  // Makes the preview window create its beauty popup from this class (done once at start-up in
  // every program that links the editor).
  static void register_as_preview_popup();

 private:
  struct user_button_s {
    QString name;
    QPushButton *button = nullptr;
  };

  void init_style();
  void init_signals();
  void load_presets();
  void save_presets();
  void create_add_button();
  void rebuild_preset_grid();
  void apply_params(const beauty_params_s &values);
  void select_preset(QPushButton *button);
  void reset_current_preset();
  void on_add_preset_clicked();
  void add_preset_button(const QString &name);
  void delete_preset(QPushButton *button);
  void show_preset_menu(QPushButton *button);
  // Brings this panel's buttons in line with the shared list of user presets.
  void sync_preset_buttons();
  void on_slider_moved(int beauty_params_s::*field, int value);
  void on_people_clicked(int id);
  // Where the current preset keeps its values; null for a user preset no longer in the model.
  beauty_params_s *current_values();
  int *current_people_limit();
  QString current_name() const;
  const user_button_s *user_button(const QPushButton *button) const;
  QList<QSlider *> sliders() const;
  QList<QLabel *> value_labels() const;

  std::unique_ptr<Ui::frm_preview_beauty> ui;
  std::shared_ptr<beauty_preset_store> store_;
  bool beauty_enabled_ = false;
  int people_limit_ = 1;
  beauty_params_s params_ = native_preset_values;
  QList<user_button_s> preset_buttons_;
  QPushButton *add_button_ = nullptr;
  QPushButton *current_ = nullptr;
  QButtonGroup *people_group_ = nullptr;
  QTimer params_timer_;
};
