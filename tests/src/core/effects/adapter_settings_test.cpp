// The adapter's effect state: switch names, value limits, the intensity scales of config.ini
// and the parameter block each frame hands to the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include <QImage>
#include <QSettings>

#include "app_config/app_config.h"
#include "core/effects/gpupixel_adapter.h"
#include "effects_support.h"

namespace fs = std::filesystem;
using core::beauty::engine_params_s;
using core::beauty::gpupixel_adapter;

namespace {

class adapter_settings : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path data = fs::path(std::getenv("COMPAT_ROOT")) / "home" / ".local" / "share";
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.string()));
  }
  static void write_scale(const char *key, const QVariant &value) {
    QSettings settings(app_config::settings_file_path(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("beauty/intensity_scales/") + QLatin1String(key), value);
  }
};

}  // namespace

TEST_F(adapter_settings, effect_names_are_matched_exactly_and_other_names_change_nothing) {
  struct case_s {
    const char *name;
    std::function<bool(const engine_params_s &)> flag;
  };
  const case_s cases[] = {
      {"Beauty", [](const engine_params_s &b) { return b.beauty; }},
      {"BodyShape", [](const engine_params_s &b) { return b.body_shape; }},
      {"Makeup", [](const engine_params_s &b) { return b.makeup; }},
      {"BackgroundBlur", [](const engine_params_s &b) { return b.background_mode == core::beauty::background_blur; }},
  };
  for (const auto &c : cases) {
    gpupixel_adapter adapter;
    adapter.set_effect_enabled(QString::fromLatin1(c.name).toLower(), true);
    adapter.set_effect_enabled(QStringLiteral("Unknown"), true);
    EXPECT_FALSE(c.flag(adapter.build_engine_params())) << c.name;
    EXPECT_FALSE(adapter.any_effect_enabled()) << c.name;
    adapter.set_effect_enabled(QString::fromLatin1(c.name), true);
    EXPECT_TRUE(c.flag(adapter.build_engine_params())) << c.name;
    adapter.set_effect_enabled(QString::fromLatin1(c.name), false);
    EXPECT_FALSE(c.flag(adapter.build_engine_params())) << c.name;
  }
  gpupixel_adapter adapter;
  adapter.set_effect_enabled(QStringLiteral("BackgroundReplace"), true);
  EXPECT_TRUE(adapter.any_effect_enabled());
}

TEST_F(adapter_settings, setters_limit_values_to_their_ranges_and_the_block_carries_the_worked_values) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct case_s {
    const char *what;
    std::function<void(gpupixel_adapter &)> set;
    std::function<float(const engine_params_s &)> read;
    float expected;
  };
  const case_s cases[] = {
      {"initial smoothing 0.35", [](gpupixel_adapter &) {}, [](const engine_params_s &b) { return b.smooth; },
       0.45502f},
      {"smoothing 1", [](gpupixel_adapter &a) { a.set_smooth(1.f); }, [](const engine_params_s &b) { return b.smooth; },
       1.f},
      {"smoothing 3 stores 1", [](gpupixel_adapter &a) { a.set_smooth(3.f); },
       [](const engine_params_s &b) { return b.smooth; }, 1.f},
      {"smoothing -1 stores 0", [](gpupixel_adapter &a) { a.set_smooth(-1.f); },
       [](const engine_params_s &b) { return b.smooth; }, 0.f},
      {"smoothing NaN stores 0", [&](gpupixel_adapter &a) { a.set_smooth(nan); },
       [](const engine_params_s &b) { return b.smooth; }, 0.f},
      {"sharpen 5 stores 4", [](gpupixel_adapter &a) { a.set_sharpen(5.f); },
       [](const engine_params_s &b) { return b.sharpen; }, 16.f},
      {"sharpen 0.5", [](gpupixel_adapter &a) { a.set_sharpen(0.5f); },
       [](const engine_params_s &b) { return b.sharpen; }, 2.f},
      {"whiten 1 at scale 0.3", [](gpupixel_adapter &a) { a.set_whiten(1.f); },
       [](const engine_params_s &b) { return b.whiten; }, 0.3f},
      {"thin face 0.5",
       [](gpupixel_adapter &a) {
         a.set_effect_enabled("BodyShape", true);
         a.set_thin_face(0.5f);
       },
       [](const engine_params_s &b) { return b.thin_face; }, 0.05f},
      {"thin face without its switch", [](gpupixel_adapter &a) { a.set_thin_face(0.5f); },
       [](const engine_params_s &b) { return b.thin_face; }, 0.f},
      {"big eye 2 stores 1",
       [](gpupixel_adapter &a) {
         a.set_effect_enabled("BodyShape", true);
         a.set_big_eye(2.f);
       },
       [](const engine_params_s &b) { return b.big_eye; }, 0.3f},
      {"lipstick 1",
       [](gpupixel_adapter &a) {
         a.set_effect_enabled("Makeup", true);
         a.set_lipstick(1.f);
       },
       [](const engine_params_s &b) { return b.lipstick; }, 0.5f},
      {"blusher 0.4",
       [](gpupixel_adapter &a) {
         a.set_effect_enabled("Makeup", true);
         a.set_blusher(0.4f);
       },
       [](const engine_params_s &b) { return b.blusher; }, 0.4f},
      {"lipstick without its switch", [](gpupixel_adapter &a) { a.set_lipstick(1.f); },
       [](const engine_params_s &b) { return b.lipstick; }, 0.f},
      {"initial blur strength 8", [](gpupixel_adapter &a) { a.set_effect_enabled("BackgroundBlur", true); },
       [](const engine_params_s &b) { return b.blur_strength; }, 0.25f},
      {"blur strength 40 stores 32",
       [](gpupixel_adapter &a) {
         a.set_effect_enabled("BackgroundBlur", true);
         a.set_blur_strength(40.f);
       },
       [](const engine_params_s &b) { return b.blur_strength; }, 1.f},
      {"max faces 0 stores 1", [](gpupixel_adapter &a) { a.set_max_faces(0); },
       [](const engine_params_s &b) { return static_cast<float>(b.max_faces); }, 1.f},
      {"max faces 7 stores 3", [](gpupixel_adapter &a) { a.set_max_faces(7); },
       [](const engine_params_s &b) { return static_cast<float>(b.max_faces); }, 3.f},
  };
  for (const auto &c : cases) {
    gpupixel_adapter adapter;
    c.set(adapter);
    EXPECT_NEAR(c.read(adapter.build_engine_params()), c.expected, 1e-4) << c.what;
  }
}

TEST_F(adapter_settings, background_mode_prefers_a_loaded_replacement_and_falls_back_to_blur) {
  const QString picture = effects_test::scratch_folder("bg") + "/back.png";
  QImage(8, 8, QImage::Format_RGBA8888).save(picture);
  struct case_s {
    bool blur, replace;
    QString path;
    core::beauty::background_mode_e expected;
  };
  const case_s cases[] = {
      {false, true, QString(), core::beauty::background_none},
      {true, true, QString(), core::beauty::background_blur},
      {true, true, picture + ".missing", core::beauty::background_blur},
      {true, true, picture, core::beauty::background_replace},
      {false, true, picture, core::beauty::background_replace},
  };
  for (const auto &c : cases) {
    gpupixel_adapter adapter;
    adapter.set_effect_enabled("BackgroundBlur", c.blur);
    adapter.set_effect_enabled("BackgroundReplace", c.replace);
    adapter.set_background_image(c.path);
    const auto block = adapter.build_engine_params();
    EXPECT_EQ(block.background_mode, c.expected) << c.path.toStdString();
    EXPECT_EQ(block.background.isNull(), c.expected != core::beauty::background_replace);
  }
}

TEST_F(adapter_settings, scales_come_from_the_settings_file_once_per_adapter) {
  write_scale("smooth", 0.5);
  write_scale("thin_face", 0);
  write_scale("lipstick", -1);
  gpupixel_adapter adapter;
  write_scale("smooth", 2.0);  // read once: a later change waits for the next adapter
  adapter.set_smooth(1.f);
  adapter.set_effect_enabled("BodyShape", true);
  adapter.set_effect_enabled("Makeup", true);
  adapter.set_thin_face(1.f);
  adapter.set_lipstick(1.f);
  const auto block = adapter.build_engine_params();
  EXPECT_FLOAT_EQ(block.smooth, 0.5f);
  EXPECT_FLOAT_EQ(block.thin_face, 0.f);
  EXPECT_TRUE(block.body_shape);
  EXPECT_FLOAT_EQ(block.lipstick, -1.f);
  EXPECT_FLOAT_EQ(adapter.scales().whiten, 0.3f);  // absent keys keep their defaults
  EXPECT_FLOAT_EQ(adapter.scales().blusher, 1.0f);
  EXPECT_FLOAT_EQ(gpupixel_adapter().scales().smooth, 2.0f);
}

TEST_F(adapter_settings, a_background_path_is_loaded_once_until_another_path_was_set) {
  const QString folder = effects_test::scratch_folder("bg");
  const QString path = folder + "/back.dat";  // no suffix to guess from: the content decides
  QImage red(4, 4, QImage::Format_RGBA8888);
  red.fill(Qt::red);
  QImage blue(4, 4, QImage::Format_RGBA8888);
  blue.fill(Qt::blue);
  gpupixel_adapter adapter;

  red.save(path, "PNG");
  adapter.set_background_image(path);
  ASSERT_FALSE(adapter.background_image().isNull());
  blue.save(path, "PNG");
  adapter.set_background_image(path);
  EXPECT_EQ(adapter.background_image().pixelColor(0, 0), QColor(Qt::red));

  const QString missing = folder + "/later.png";
  effects_test::log_capture log;
  adapter.set_background_image(missing);
  EXPECT_TRUE(adapter.background_image().isNull());
  EXPECT_TRUE(log.contains("Background image load failed: \"" + missing + "\""));
  blue.save(missing, "PNG");
  adapter.set_background_image(missing);
  EXPECT_TRUE(adapter.background_image().isNull());
  adapter.set_background_image(QString());
  adapter.set_background_image(missing);
  EXPECT_EQ(adapter.background_image().pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_TRUE(adapter.last_error().isEmpty());
}
