/*
 * Keeps one in-memory copy of the beauty presets for the panels of the process and moves it to and
 * from the settings file. shared() fills a new model from the file before handing it out; panels
 * then edit the public values directly or through pointers from find(), and nothing reaches the
 * file until save() is called. add(), remove() and reset() announce a changed list, while edits
 * through a pointer or a public field are not announced.
 */
#include "beauty_preset_store.h"

#include <QSettings>

#include "app_config/app_config.h"

namespace {

const QString group_name = QStringLiteral("beauty");
const QString array_name = QStringLiteral("presets");

// Reads the seven values under `prefix` ("" for an array element, "default_", "classic_").
beauty_params_s read_values(const QSettings &settings, const QString &prefix, const beauty_params_s &fallback) {
  // The fallback stands in only for a missing key: with no "classic_smooth" in the file, the
  // classic preset gets 40. A value that is present but not a number becomes 0 through toInt().
  auto read = [&](const char *key, int fallback_value) {
    return settings.value(prefix + QLatin1String(key), fallback_value).toInt();
  };
  return {read("smooth", fallback.smooth),       read("sharpen", fallback.sharpen), read("whiten", fallback.whiten),
          read("thin_face", fallback.thin_face), read("big_eye", fallback.big_eye), read("lipstick", fallback.lipstick),
          read("blusher", fallback.blusher)};
}

void write_values(QSettings &settings, const QString &prefix, const beauty_params_s &values) {
  settings.setValue(prefix + QStringLiteral("smooth"), values.smooth);
  settings.setValue(prefix + QStringLiteral("sharpen"), values.sharpen);
  settings.setValue(prefix + QStringLiteral("whiten"), values.whiten);
  settings.setValue(prefix + QStringLiteral("thin_face"), values.thin_face);
  settings.setValue(prefix + QStringLiteral("big_eye"), values.big_eye);
  settings.setValue(prefix + QStringLiteral("lipstick"), values.lipstick);
  settings.setValue(prefix + QStringLiteral("blusher"), values.blusher);
}

}  // namespace

// The weak pointer does not keep the model alive. Once the last holder lets go, lock() yields null
// and the next call builds a new model from the file, so changes not saved by then are gone.
std::shared_ptr<beauty_preset_store> beauty_preset_store::shared() {
  static std::weak_ptr<beauty_preset_store> living;
  std::shared_ptr<beauty_preset_store> store = living.lock();
  if (!store) {
    store = std::make_shared<beauty_preset_store>();
    store->load();
    living = store;
  }
  return store;
}

// The result points into presets_ and must not be kept across add(), remove() or reset(), which
// may move or destroy the element.
beauty_preset_s *beauty_preset_store::find(const QString &name) {
  for (beauty_preset_s &preset : presets_)
    if (preset.name == name) return &preset;
  return nullptr;
}

// The name is not checked here: the caller has to refuse an empty or duplicate one, because load()
// would skip it when the file is read again.
void beauty_preset_store::add(const beauty_preset_s &preset) {
  presets_.append({preset.name, preset.params, clamp_people_limit(preset.people_limit)});
  emit presets_changed();
}

void beauty_preset_store::remove(const QString &name) {
  const qsizetype removed = presets_.removeIf([&](const beauty_preset_s &preset) { return preset.name == name; });
  if (removed > 0) emit presets_changed();
}

void beauty_preset_store::reset() {
  presets_.clear();
  default_params = native_preset_values;
  classic_params = classic_preset_values;
  default_people_limit = 1;
  classic_people_limit = 1;
  current_preset = QString::fromUtf16(native_preset_name);
  // Emitted last, because a panel whose preset has just vanished answers by selecting the default
  // preset and reads default_params at once.
  emit presets_changed();
}

void beauty_preset_store::load() {
  std::unique_ptr<QSettings> settings = app_config::open_settings();
  settings->beginGroup(group_name);
  const int count = settings->beginReadArray(array_name);
  for (int i = 0; i < count; ++i) {
    settings->setArrayIndex(i);
    const QString name = settings->value(QStringLiteral("name")).toString().trimmed();
    // Blank names and repeats are skipped, so the first of two equal names wins and a name
    // identifies one preset.
    if (name.isEmpty() || find(name)) continue;
    const beauty_params_s values = read_values(*settings, QString(), native_preset_values);
    const int limit = settings->value(QStringLiteral("people_limit"), 1).toInt();
    // The limit is forced into 1-3 here too, as the file may hold anything: 0 becomes 1 and 7
    // becomes 3.
    presets_.append({name, values, clamp_people_limit(limit)});
  }
  // Closing the array returns to the group level, where the keys of the built-in presets lie.
  settings->endArray();
  default_people_limit = clamp_people_limit(settings->value(QStringLiteral("default_people_limit"), 1).toInt());
  default_params = read_values(*settings, QStringLiteral("default_"), native_preset_values);
  classic_people_limit = clamp_people_limit(settings->value(QStringLiteral("classic_people_limit"), 1).toInt());
  classic_params = read_values(*settings, QStringLiteral("classic_"), classic_preset_values);
  current_preset = settings->value(QStringLiteral("current_preset"), QString::fromUtf16(native_preset_name)).toString();
  settings->endGroup();
}

void beauty_preset_store::save(const QString &current) {
  current_preset = current;
  std::unique_ptr<QSettings> settings = app_config::open_settings();
  settings->beginGroup(group_name);
  // Elements beyond the new count would linger in the file; the array is written anew.
  settings->remove(array_name);
  settings->beginWriteArray(array_name);
  for (int i = 0; i < presets_.size(); ++i) {
    const beauty_preset_s &preset = presets_.at(i);
    settings->setArrayIndex(i);
    settings->setValue(QStringLiteral("name"), preset.name);
    write_values(*settings, QString(), preset.params);
    settings->setValue(QStringLiteral("people_limit"), preset.people_limit);
  }
  settings->endArray();
  // An empty list gets an explicit size of 0, so the next load() counts no elements.
  if (presets_.isEmpty()) settings->setValue(array_name + QStringLiteral("/size"), 0);
  settings->setValue(QStringLiteral("default_people_limit"), default_people_limit);
  write_values(*settings, QStringLiteral("default_"), default_params);
  settings->setValue(QStringLiteral("classic_people_limit"), classic_people_limit);
  write_values(*settings, QStringLiteral("classic_"), classic_params);
  settings->setValue(QStringLiteral("current_preset"), current);
  settings->endGroup();
  settings->sync();
}
