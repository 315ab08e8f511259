// What the preview window needs of its beauty popup (the beauty preset and parameter editor it
// shows under its beauty menu button). The editor itself belongs to the control panels; it
// derives from this class and registers how it is made with set_preview_beauty_popup_factory.
// Without a registered factory the preview window has no popup: its beauty controls then do
// nothing and no beauty panel is bound to the view model.
#pragma once

#include <QWidget>

#include <functional>

#include "viewmodels/beauty_params.h"

class preview_beauty_popup_i : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // Stores the switch and emits beauty_enabled_changed only when it changes.
  virtual void set_beauty_enabled(bool on) = 0;
  virtual bool is_beauty_enabled() const = 0;
  // The seven values last set on the sliders (as last emitted by beauty_params_changed).
  virtual beauty_params_s params() const = 0;
  // 1 to 3.
  virtual int people_limit() const = 0;
  // Hides the popup when it is visible, else shows it under the anchor, kept on the screen.
  virtual void show_popup(QWidget *anchor) = 0;

 signals:
  void beauty_enabled_changed(bool enabled);
  void beauty_params_changed(beauty_params_s params);
  void people_limit_changed(int limit);
};

// Makes the popup of a preview window (the window is its parent); null: no popup.
using preview_beauty_popup_factory = std::function<preview_beauty_popup_i *(QWidget *parent)>;
void set_preview_beauty_popup_factory(preview_beauty_popup_factory factory);
preview_beauty_popup_i *make_preview_beauty_popup(QWidget *parent);
