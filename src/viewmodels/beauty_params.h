// The beauty panel's seven slider values (0 to 100 each), as its beauty_params_changed signal
// carries them to the view model.
#pragma once

#include <QMetaType>

struct beauty_params_s {
  int smooth = 0;
  int sharpen = 0;
  int whiten = 0;
  int thin_face = 0;
  int big_eye = 0;
  int lipstick = 0;
  int blusher = 0;

  friend bool operator==(const beauty_params_s &, const beauty_params_s &) = default;
};

Q_DECLARE_METATYPE(beauty_params_s)
