// The collapsible "画面背景" panel: background blur with its strength, or background replacement
// with three built-in pictures and up to three of the user's own (copied into the folder
// "backgrounds"). The two switches exclude each other. The panel keeps its state in the settings
// group "background" and announces changes with four signals; the view model binds to them and
// reads the getters.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QButtonGroup;
class QGridLayout;
class QLabel;
class QPushButton;

namespace Ui {
class frm_main_background;
}

class frm_main_background : public QWidget {
  Q_OBJECT

 public:
  explicit frm_main_background(QWidget *parent = nullptr);
  ~frm_main_background() override;

  bool is_bokeh_enabled() const;
  bool is_background_replace_enabled() const;
  int bokeh_value() const;
  // Never empty: a built-in picture or an existing picture of the user's.
  QString selected_background_path() const { return current_background; }

  // Factory reset: both switches off, strength 15, the user's pictures deleted, office selected.
  void reset_to_defaults();

  // The folder of the user's pictures, created with its parents when missing.
  static QString backgrounds_dir();

  static const QString office_picture;
  static const QString parlor_picture;
  static const QString outdoor_picture;

 signals:
  void bokeh_enabled_changed(bool enabled);
  void background_replace_enabled_changed(bool enabled);
  void bokeh_value_changed(int value);
  void background_path_changed(QString path);

 private:
  void init_ui();
  void init_signals();
  void init_backgrounds();
  void load_settings();
  void save_settings();
  void toggle_content();
  void on_bokeh_toggled(bool checked);
  void on_replace_toggled(bool checked);
  void on_bokeh_value_changed(int value);
  void add_background_button(const QString &path, int row, int column, bool custom);
  void rebuild_custom_buttons();
  void add_background();
  void show_context_menu(QPushButton *button, const QPoint &pos);
  void delete_background(QPushButton *button);
  void select_background(const QString &path);
  void check_only(const QString &path);

  std::unique_ptr<Ui::frm_main_background> ui;
  QGridLayout *grid = nullptr;
  QButtonGroup *button_group = nullptr;
  QPushButton *add_button = nullptr;
  QList<QPushButton *> custom_buttons;
  QStringList custom_backgrounds;
  QString current_background;
  QLabel *arrow = nullptr;
};
