// Single keys of "config.ini" in <generic data>/VelkClient: the folder appears on first use, a
// read creates no file, and a written value is in the file when set_value returns.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app_config/app_config.h"
#include "child_process.h"

namespace fs = std::filesystem;

namespace {

class app_config_file : public testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::path(std::getenv("COMPAT_ROOT")) / "home" / ".local" / "share";
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data_.string()));
  }
  fs::path folder() const { return data_ / "VelkClient"; }
  fs::path file() const { return folder() / "config.ini"; }
  std::string file_text() const {
    QFile in(QString::fromStdString(file().string()));
    if (!in.open(QIODevice::ReadOnly)) return {};
    return in.readAll().toStdString();
  }

  fs::path data_;
};

}  // namespace

TEST_F(app_config_file, first_read_creates_the_folder_but_no_file_and_gives_the_default) {
  ASSERT_FALSE(fs::exists(folder()));
  EXPECT_EQ(app_config::value("general/autoStart", true), QVariant(true));
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(QString::fromStdString(file().string()), app_config::settings_file_path());
}

TEST_F(app_config_file, written_values_are_on_disk_in_their_group_when_set_value_returns) {
  struct case_s {
    QString key;
    QVariant value;
    std::string section, entry;
  };
  const case_s cases[] = {
      // Qt's INI format writes the group "general" as [%General], apart from its own [General]
      // section of keys without a group (and reads it back as "General").
      {"general/autoStart", false, "[%General]", "autoStart=false"},
      {"video/defaultFrameRate", 60, "[video]", "defaultFrameRate=60"},
      {"paths/recordDir", QStringLiteral("D:/录像 文件"), "[paths]", "recordDir=D:/录像 文件"},
      {"beauty/intensity_scales/smooth", 0.5, "[beauty]", "intensity_scales\\smooth=0.5"},
  };
  for (const case_s &c : cases) {
    app_config::set_value(c.key, c.value);
    const std::string text = file_text();
    const size_t section = text.find(c.section + "\n");
    ASSERT_NE(section, std::string::npos) << text;
    EXPECT_NE(text.find(c.entry + "\n", section), std::string::npos) << text;
    // Another component opening the file itself sees the same value.
    auto other = app_config::open_settings();
    EXPECT_EQ(other->value(app_config::settings_key(c.key)).toString(), c.value.toString()) << c.key.toStdString();
    EXPECT_EQ(app_config::value(c.key).toString(), c.value.toString()) << c.key.toStdString();
  }
  EXPECT_EQ(app_config::value("general/language", "zh_CN"), QVariant("zh_CN")) << "an absent key gives the default";
}

TEST_F(app_config_file, an_unreadable_file_gives_defaults_and_writes_fail_quietly) {
  fs::create_directories(file());  // a folder where the file should be
  app_config::set_value("general/closeMode", true);
  EXPECT_EQ(app_config::value("general/closeMode", false), QVariant(false));
}

// The start-up logs a settings file that cannot be read; the keys of such a file take their
// defaults all the same.
TEST_F(app_config_file, a_file_that_cannot_be_read_says_why_and_its_keys_take_their_defaults) {
  struct case_s {
    const char *name;
    const char *content;  // null: no file
    size_t size;
    const char *problem;
    bool close_mode;  // as read with the default false
  };
  const case_s cases[] = {
      {"absent", nullptr, 0, "", false},
      {"valid", "[%General]\ncloseMode=true\n", 26, "", true},
      {"binary", "\x00\x01\xff\xfe[general\ncloseMode=true\x00", 28, "format error", false},
      {"text without keys", "hello world\nthis is no settings file\n", 37, "format error", false},
  };
  for (const case_s &c : cases) {
    // A folder of its own per case: Qt reads each file once per process.
    data_ = fs::path(std::getenv("COMPAT_ROOT")) / c.name;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data_.string()));
    fs::create_directories(folder());
    if (c.content) {
      QFile out(QString::fromStdString(file().string()));
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(c.content, static_cast<qint64>(c.size));
    }
    EXPECT_EQ(app_config::file_problem(), QString::fromLatin1(c.problem)) << c.name;
    EXPECT_EQ(app_config::value("general/closeMode", false), QVariant(c.close_mode)) << c.name;
  }
}

namespace {

struct stored_key_s {
  const char *key;
  QVariant value;
};

// One value of each key the application keeps, of the type its readers expect, with texts that
// need quoting or escaping in an INI file.
std::vector<stored_key_s> application_keys() {
  return {
      {"general/language", QStringLiteral("zh_TW")},
      {"general/closeMode", true},
      {"general/autoStart", false},
      {"video/defaultResolution", QStringLiteral("1280 x 720")},
      {"video/defaultFrameRate", 60},
      {"video/hardwareAcceleration", false},
      {"video/osdTimeEnabled", true},
      {"video/osdInfoEnabled", true},
      {"video/recordFormat", QStringLiteral("MOV")},
      {"paths/recordDir", QStringLiteral("D:/录像 文件")},
      {"paths/snapshotDir", QStringLiteral("C:/Users/a, b; c=d #e/Pictures")},
      {"window/settingsGeometry", QByteArray("\x01\xd9\xd0\xcb\0\x03\0\0\xff", 9)},
      {"privacy/accepted_version", QStringLiteral("2026-09-24")},
      {"license/accepted_version", QStringLiteral("2026-09-30")},
      {"ptz/C614/speed", 2},
      {"ptz/C614/mirror", true},
      {"ptz/B717/presets/list/1/name", QStringLiteral("门口")},
      {"ptz/B717/presets/list/1/pan", -30},
      {"ptz/B717/presets/list/1/tilt", 12},
      {"ptz/B717/presets/list/1/zoom", 50},
      {"ptz/B717/presets/list/size", 1},
      {"ptz/UNKNOWN/speed", 1},
      {"beauty/intensity_scales/smooth", 0.5},
      {"beauty/intensity_scales/blusher", 1.25},
      {"beauty/presets/1/name", QStringLiteral("我的")},
      {"beauty/presets/1/people_limit", 3},
      {"beauty/presets/size", 1},
      {"beauty/default_people_limit", 2},
      {"beauty/classic_smooth", 40},
      {"beauty/current_preset", QStringLiteral("经典")},
      {"background/custom_paths", QStringList{QStringLiteral("/d/backgrounds/1.png"), QStringLiteral("/d/b, c.jpg")}},
      {"background/selected_path", QStringLiteral(":/backgrounds/office.jpg")},
      {"background/bokeh_enabled", true},
      {"background/background_replace_enabled", false},
      {"background/bokeh_value", 15},
      {"eye_contact/enabled", true},
  };
}

// A settings group opened by name, as the panels and start-up do, in a letter case of its own.
const char *const grouped_entry = "closeMode";

}  // namespace

CHILD_ROLE(settings_writer) {
  for (const stored_key_s &k : application_keys()) app_config::set_value(QString::fromUtf8(k.key), k.value);
  auto settings = app_config::open_settings();
  settings->beginGroup(app_config::settings_key(QStringLiteral("GENERAL")));
  settings->setValue(QString::fromLatin1(grouped_entry), QStringLiteral("tray"));
  settings->endGroup();
  settings->sync();
  return settings->status() == QSettings::NoError ? 0 : 1;
}

// What one run writes, the next run reads: the writer is a process of its own, so nothing comes
// from Qt's per-process copy of the file.
TEST_F(app_config_file, every_key_written_by_one_run_is_read_back_by_the_next) {
  ASSERT_EQ(test_support::run_child("settings_writer"), 0);
  auto settings = app_config::open_settings();
  for (const stored_key_s &k : application_keys()) {
    const QString key = QString::fromUtf8(k.key);
    QVariant read = app_config::value(key, QStringLiteral("absent"));
    ASSERT_TRUE(read.convert(k.value.metaType())) << k.key << " reads " << read.toString().toStdString();
    EXPECT_EQ(read, k.value) << k.key;
    QVariant opened = settings->value(app_config::settings_key(key));
    ASSERT_TRUE(opened.convert(k.value.metaType())) << k.key;
    EXPECT_EQ(opened, k.value) << k.key << " through a settings object of its own";
  }
  EXPECT_EQ(app_config::value(QStringLiteral("general/closeMode")), QVariant(QStringLiteral("tray")))
      << "a group opened by name holds the same entries as keys written singly";
  settings->beginGroup(app_config::settings_key(QStringLiteral("general")));
  EXPECT_EQ(settings->value(QStringLiteral("autoStart")).toBool(), false);
  EXPECT_EQ(settings->value(QStringLiteral("language")).toString(), QStringLiteral("zh_TW"));
  settings->endGroup();
}

TEST(app_config_key, only_a_top_level_general_group_is_respelled) {
  const std::pair<QString, QString> cases[] = {
      {"general/autoStart", "General/autoStart"},
      {"GENERAL/x", "General/x"},
      {"General/x", "General/x"},
      {"general", "General"},
      {"/general/a", "/General/a"},
      {"generally/a", "generally/a"},
      {"ptz/general", "ptz/general"},
      {"video/general/a", "video/general/a"},
      {"", ""},
  };
  for (const auto &[key, spelled] : cases) EXPECT_EQ(app_config::settings_key(key), spelled) << key.toStdString();
}
