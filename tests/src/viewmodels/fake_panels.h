// Stand-ins for the beauty and background panels: the signals and getters the view model binds
// to, with state the test sets.
#pragma once

#include <QObject>
#include <QString>

#include "viewmodels/beauty_params.h"

class fake_beauty_panel : public QObject {
  Q_OBJECT

 public:
  beauty_params_s values;
  int limit = 1;
  bool enabled = false;

  beauty_params_s params() const { return values; }
  int people_limit() const { return limit; }
  bool is_beauty_enabled() const { return enabled; }

 signals:
  void beauty_enabled_changed(bool enabled);
  void beauty_params_changed(beauty_params_s params);
  void people_limit_changed(int limit);
};

class fake_background_panel : public QObject {
  Q_OBJECT

 public:
  bool blur = false;
  bool replace = false;
  int value = 8;
  // The panel always has a picture chosen: a built-in one until the user picks another.
  QString path = ":/resources/background/office.jpg";

  bool is_bokeh_enabled() const { return blur; }
  bool is_background_replace_enabled() const { return replace; }
  int bokeh_value() const { return value; }
  QString selected_background_path() const { return path; }

 signals:
  void bokeh_enabled_changed(bool enabled);
  void background_replace_enabled_changed(bool enabled);
  void bokeh_value_changed(int value);
  void background_path_changed(QString path);
};
