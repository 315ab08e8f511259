/*
 * Reads the six effect multipliers from the settings file, using the struct's initial values as
 * the defaults.
 */
#include "core/effects/intensity_scales.h"

#include <QSettings>

#include "app_config/app_config.h"

namespace core::beauty {

intensity_scales_s read_intensity_scales() {
  intensity_scales_s scales;
  QSettings settings(app_config::settings_file_path(), QSettings::IniFormat);
  settings.beginGroup(QStringLiteral("beauty/intensity_scales"));
  // The default applies only when the key is missing: stored text that is not a number makes
  // toFloat give 0, which turns that multiplier into 0.
  scales.smooth = settings.value(QStringLiteral("smooth"), scales.smooth).toFloat();
  scales.whiten = settings.value(QStringLiteral("whiten"), scales.whiten).toFloat();
  scales.thin_face = settings.value(QStringLiteral("thin_face"), scales.thin_face).toFloat();
  scales.big_eye = settings.value(QStringLiteral("big_eye"), scales.big_eye).toFloat();
  scales.lipstick = settings.value(QStringLiteral("lipstick"), scales.lipstick).toFloat();
  scales.blusher = settings.value(QStringLiteral("blusher"), scales.blusher).toFloat();
  settings.endGroup();
  return scales;
}

}  // namespace core::beauty
