// Single keys of "config.ini" in <generic data>/VelkClient: the folder appears on first use, a
// read creates no file, and a written value is in the file when set_value returns.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QStringList>

#include <cstdlib>
#include <filesystem>

#include "app_config/app_config.h"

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
      // section of keys without a group, and reads it back as "general".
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
    QSettings other(QString::fromStdString(file().string()), QSettings::IniFormat);
    EXPECT_EQ(other.value(c.key).toString(), c.value.toString()) << c.key.toStdString();
    EXPECT_EQ(app_config::value(c.key).toString(), c.value.toString()) << c.key.toStdString();
  }
  EXPECT_EQ(app_config::value("general/language", "zh_CN"), QVariant("zh_CN")) << "an absent key gives the default";
}

TEST_F(app_config_file, an_unreadable_file_gives_defaults_and_writes_fail_quietly) {
  fs::create_directories(file());  // a folder where the file should be
  app_config::set_value("general/closeMode", true);
  EXPECT_EQ(app_config::value("general/closeMode", false), QVariant(false));
}
