// The beauty presets of the settings group "beauty", shared by every beauty panel of the process:
// the values of the two built-in presets and the user's presets. Each panel shows its own buttons
// and sliders over this one model, so a preset added, changed or deleted in one panel is never
// lost when the other panel writes the group. The model lives while some panel holds it; the
// first panel to take it reads the group.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

#include "viewmodels/beauty_params.h"

struct beauty_preset_s {
  QString name;
  beauty_params_s params;
  int people_limit = 1;
};

// The values of the built-in presets as shipped (and restored by the resets).
inline constexpr beauty_params_s native_preset_values{30, 10, 10, 10, 10, 20, 30};
inline constexpr beauty_params_s classic_preset_values{40, 0, 20, 15, 15, 30, 40};

// The source names of the built-in presets, as stored in "current_preset".
inline constexpr char16_t native_preset_name[] = u"原生";
inline constexpr char16_t classic_preset_name[] = u"经典";

class beauty_preset_store : public QObject {
  Q_OBJECT

 public:
  // The process's model, read from the settings file when no panel held it.
  static std::shared_ptr<beauty_preset_store> shared();

  beauty_params_s default_params = native_preset_values;
  int default_people_limit = 1;
  beauty_params_s classic_params = classic_preset_values;
  int classic_people_limit = 1;
  // The preset the last writer showed ("原生", "经典" or a user preset's name).
  QString current_preset = QString::fromUtf16(native_preset_name);

  const QList<beauty_preset_s> &presets() const { return presets_; }
  // The user preset of that exact name; null when there is none.
  beauty_preset_s *find(const QString &name);
  // Appends a user preset (limit clamped to 1-3); announces the changed list.
  void add(const beauty_preset_s &preset);
  // Removes the user preset of that name; announces the changed list when there was one.
  void remove(const QString &name);
  // Factory values: no user presets, the built-in tables, 原生 current; announces the list.
  void reset();

  // Writes the whole group with `current` as the shown preset, then syncs the file.
  void save(const QString &current);

  static int clamp_people_limit(int limit) { return limit < 1 ? 1 : (limit > 3 ? 3 : limit); }

 signals:
  void presets_changed();

 private:
  void load();

  QList<beauty_preset_s> presets_;
};
