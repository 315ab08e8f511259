// A beauty popup for the preview window's tests: the switch, values and people limit the test
// sets, with the popup's signals; records the anchors it was asked to show under.
#pragma once

#include "preview_beauty_popup_i.h"

class fake_beauty_popup : public preview_beauty_popup_i {
  Q_OBJECT

 public:
  using preview_beauty_popup_i::preview_beauty_popup_i;

  bool enabled = false;
  beauty_params_s values;
  int limit = 2;
  QList<QWidget *> anchors;

  void set_beauty_enabled(bool on) override {
    if (on == enabled) return;
    enabled = on;
    emit beauty_enabled_changed(on);
  }
  bool is_beauty_enabled() const override { return enabled; }
  beauty_params_s params() const override { return values; }
  int people_limit() const override { return limit; }
  void show_popup(QWidget *anchor) override { anchors << anchor; }
};
