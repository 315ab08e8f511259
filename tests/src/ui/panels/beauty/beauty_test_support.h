// What the beauty panel tests share: the settings file under the test's root, the panel's
// widgets by name and its values as the sliders show them.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <QTranslator>

#include <cstdlib>

#include "viewmodels/beauty_params.h"

namespace beauty_test {

inline QString data_folder() { return QString::fromLocal8Bit(std::getenv("COMPAT_ROOT")) + "/share/VelkClient"; }
inline QString settings_path() { return data_folder() + "/config.ini"; }

// The settings file under the test's root and the CJK font the application draws its texts with.
inline void prepare_application() {
  qputenv("XDG_DATA_HOME", (QString::fromLocal8Bit(std::getenv("COMPAT_ROOT")) + "/share").toLocal8Bit());
  QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei")));
}

inline void forget_settings() { QFile::remove(settings_path()); }

// The application's translation of `language` ("zh_CN", "zh_TW", "en") installed while it lives.
struct interface_language {
  explicit interface_language(const QString &language) {
    loaded = translator.load(QStringLiteral(":/i18n/language_") + language);
    if (loaded) QCoreApplication::installTranslator(&translator);
  }
  ~interface_language() { QCoreApplication::removeTranslator(&translator); }
  QTranslator translator;
  bool loaded = false;
};

inline void store(const QString &key, const QVariant &value) {
  QDir().mkpath(data_folder());
  QSettings settings(settings_path(), QSettings::IniFormat);
  settings.setValue(key, value);
}

inline QVariant stored(const QString &key) {
  QSettings settings(settings_path(), QSettings::IniFormat);
  return settings.value(key);
}

// Writes the user presets as the array "beauty/presets": name and the seven values each.
struct stored_preset_s {
  QString name;
  beauty_params_s values;
  int people_limit = 1;
  bool with_values = true;
};
inline void store_presets(const QList<stored_preset_s> &presets) {
  QDir().mkpath(data_folder());
  QSettings settings(settings_path(), QSettings::IniFormat);
  settings.beginGroup("beauty");
  settings.beginWriteArray("presets");
  for (int i = 0; i < presets.size(); ++i) {
    settings.setArrayIndex(i);
    const stored_preset_s &preset = presets.at(i);
    settings.setValue("name", preset.name);
    settings.setValue("people_limit", preset.people_limit);
    if (!preset.with_values) continue;
    settings.setValue("smooth", preset.values.smooth);
    settings.setValue("sharpen", preset.values.sharpen);
    settings.setValue("whiten", preset.values.whiten);
    settings.setValue("thin_face", preset.values.thin_face);
    settings.setValue("big_eye", preset.values.big_eye);
    settings.setValue("lipstick", preset.values.lipstick);
    settings.setValue("blusher", preset.values.blusher);
  }
  settings.endArray();
  settings.endGroup();
}

// The names of the stored user presets, in array order.
inline QStringList stored_preset_names() {
  QSettings settings(settings_path(), QSettings::IniFormat);
  settings.beginGroup("beauty");
  QStringList names;
  const int count = settings.beginReadArray("presets");
  for (int i = 0; i < count; ++i) {
    settings.setArrayIndex(i);
    names << settings.value("name").toString();
  }
  settings.endArray();
  return names;
}

inline const char *const slider_names[] = {"sliderSmooth", "sliderSharpen",  "sliderWhiten", "sliderThinFace",
                                           "sliderBigEye", "sliderLipstick", "sliderBlusher"};
inline const char *const value_label_names[] = {"valSmooth", "valSharpen",  "valWhiten", "valThinFace",
                                                "valBigEye", "valLipstick", "valBlusher"};

// The values the seven sliders show.
inline beauty_params_s slider_values(const QWidget *panel) {
  int v[7];
  for (int i = 0; i < 7; ++i) v[i] = panel->findChild<QSlider *>(slider_names[i])->value();
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
}

// The numbers the seven value labels show.
inline beauty_params_s label_values(const QWidget *panel) {
  int v[7];
  for (int i = 0; i < 7; ++i) v[i] = panel->findChild<QLabel *>(value_label_names[i])->text().toInt();
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
}

inline QTimer *params_timer(const QWidget *panel) { return panel->findChild<QTimer *>("params_timer"); }

}  // namespace beauty_test

inline char *toString(const beauty_params_s &p) {
  return qstrdup(QStringLiteral("{%1, %2, %3, %4, %5, %6, %7}")
                     .arg(p.smooth)
                     .arg(p.sharpen)
                     .arg(p.whiten)
                     .arg(p.thin_face)
                     .arg(p.big_eye)
                     .arg(p.lipstick)
                     .arg(p.blusher)
                     .toUtf8()
                     .constData());
}
