// Binding the effects library: loading it, checking its resource folder and creating the engine,
// with every failure text of the road in the case that causes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QDir>
#include <QLibrary>

#include "core/effects/gpupixel_adapter.h"
#include "core/effects/gpupixel_engine.h"
#include "core/effects/gpupixel_library.h"
#include "effects_support.h"

namespace fs = std::filesystem;
using core::beauty::gpupixel_adapter;
using core::beauty::gpupixel_engine;
using core::beauty::gpupixel_library;
using core::beauty::gpupixel_root_s;

namespace {

void load_real_library() {
  ASSERT_TRUE(gpupixel_library::instance().load(effects_test::build_root() + "/win/bin"))
      << gpupixel_library::instance().last_error().toStdString();
}

}  // namespace

TEST(gpupixel_binding, library_load_reports_a_missing_folder_a_missing_file_and_an_unloadable_file) {
  const QString folder = effects_test::scratch_folder("lib");
  gpupixel_library library;
  EXPECT_FALSE(library.load(folder + "/none/../gone"));
  EXPECT_EQ(library.last_error(), "gpupixel 目录不存在: " + QDir::cleanPath(folder + "/gone"));
  EXPECT_FALSE(library.load(folder + "/"));
  EXPECT_EQ(library.last_error(), "未找到 GPUPixel 动态库: " + folder);
  std::ofstream((folder + "/libgpupixel.dll").toStdString()) << "not a library";
  EXPECT_FALSE(library.load(folder));
  // The reason is Qt's own text for the file.
  QLibrary probe(folder + "/libgpupixel.dll");
  EXPECT_FALSE(probe.load());
  EXPECT_EQ(library.last_error(), "加载 libgpupixel.dll 失败: " + probe.errorString());
  EXPECT_FALSE(library.is_loaded());
  // A failed load changes nothing: the next one tries again and succeeds.
  EXPECT_TRUE(library.load(effects_test::build_root() + "/win/bin"));
  EXPECT_TRUE(library.is_loaded());
  EXPECT_TRUE(library.last_error().isEmpty());
  EXPECT_TRUE(library.load(folder + "/gone"));  // loaded once: the folder is not looked at again
}

TEST(gpupixel_binding, the_engine_needs_the_loaded_library) {
  if (gpupixel_library::instance().is_loaded()) GTEST_SKIP() << "the library was loaded earlier in this process";
  gpupixel_engine engine;
  EXPECT_FALSE(engine.init(effects_test::build_root()));
  EXPECT_EQ(engine.last_error(), "GPUPixel dynamic library is not loaded");
}

TEST(gpupixel_binding, resource_check_names_the_first_missing_piece) {
  load_real_library();
  struct case_s {
    const char *what;
    std::function<void(const fs::path &)> damage;
    std::function<QString(const QString &)> text;
  };
  const case_s cases[] = {
      {"no root", [](const fs::path &root) { fs::remove_all(root); },
       [](const QString &root) { return "GPUPixel resource directory does not exist: " + root; }},
      {"no res", [](const fs::path &root) { fs::remove_all(root / "res"); },
       [](const QString &root) { return "Missing GPUPixel res directory: " + root + "/res"; }},
      {"no models", [](const fs::path &root) { fs::remove_all(root / "models"); },
       [](const QString &root) { return "Missing GPUPixel models directory: " + root + "/models"; }},
      {"no lookup", [](const fs::path &root) { fs::remove(root / "res" / "lookup_skin.png"); },
       [](const QString &) { return QStringLiteral("Missing GPUPixel resource: res/lookup_skin.png"); }},
      {"no makeup textures",
       [](const fs::path &root) {
         fs::remove(root / "res" / "blusher.png");
         fs::remove(root / "res" / "mouth.png");
       },
       [](const QString &) { return QStringLiteral("Missing GPUPixel resource: res/mouth.png"); }},
      {"only the other model pair",
       [](const fs::path &root) {
         fs::remove(root / "models" / "face_pc[1.0.0].vnnmodel");
         std::ofstream(root / "models" / "face_det.mars_model") << "x";
         std::ofstream(root / "models" / "face_align.mars_model") << "x";
       },
       [](const QString &) { return QStringLiteral("Missing GPUPixel model: models/face_pc[1.0.0].vnnmodel"); }},
      {"unreadable face model",
       [](const fs::path &root) { std::ofstream(root / "models" / "face_pc[1.0.0].vnnmodel") << "broken"; },
       [](const QString &) {
         return QStringLiteral("GPUPixel 人脸检测器初始化失败，请确认 models/face_pc[1.0.0].vnnmodel 存在");
       }},
      {"no makeup filter", [](const fs::path &root) { fs::resize_file(root / "res" / "mouth.png", 10); },
       [](const QString &) { return QStringLiteral("GPUPixel 美颜滤镜初始化失败"); }},
  };
  for (const auto &c : cases) {
    const QString root = effects_test::copy_root_layout(c.what);
    c.damage(fs::path(root.toStdString()));
    gpupixel_engine engine;
    EXPECT_FALSE(engine.init(root + "/")) << c.what;
    EXPECT_EQ(engine.last_error(), c.text(root)) << c.what;
  }
}

TEST(gpupixel_binding, each_library_entry_that_fails_gives_its_text) {
  load_real_library();
  const QString root = effects_test::build_root();
  struct case_s {
    const char *entry;
    const char *text;
  };
  const case_s cases[] = {
      {"FaceDetector::Create", "GPUPixel 人脸检测器初始化失败，请确认 models/face_pc[1.0.0].vnnmodel 存在"},
      {"FaceDetector::IsReady", "GPUPixel 人脸检测器初始化失败，请确认 models/face_pc[1.0.0].vnnmodel 存在"},
      {"BeautyFaceFilter::Create", "GPUPixel 美颜滤镜初始化失败"},
      {"LipstickFilter::Create", "GPUPixel 美颜滤镜初始化失败"},
      {"BlusherFilter::Create", "GPUPixel 美颜滤镜初始化失败"},
      {"FaceReshapeFilter::Create", "GPUPixel 美颜滤镜初始化失败"},
      {"BackgroundBlurFilter::Create", "GPUPixel 背景滤镜初始化失败"},
      {"BackgroundReplaceFilter::Create", "GPUPixel 背景滤镜初始化失败"},
  };
  for (const auto &c : cases) {
    effects_test::fail_switch fail(c.entry);
    gpupixel_engine engine;
    EXPECT_FALSE(engine.init(root)) << c.entry;
    EXPECT_EQ(engine.last_error(), QString::fromUtf8(c.text)) << c.entry;
  }
}

TEST(gpupixel_binding, a_segmenter_that_cannot_start_is_no_failure) {
  load_real_library();
  {
    effects_test::fail_switch fail("VNNPortraitSegmenter::Init");
    gpupixel_engine engine;
    EXPECT_TRUE(engine.init(effects_test::build_root()));
    EXPECT_FALSE(engine.has_segmenter());
  }
  const QString root = effects_test::copy_root_layout("noseg");
  fs::remove(fs::path(root.toStdString()) / "models" / "portrait_seg[1.0.0].vnnmodel");
  gpupixel_engine engine;
  EXPECT_TRUE(engine.init(root));
  EXPECT_FALSE(engine.has_segmenter());
  gpupixel_engine complete;
  EXPECT_TRUE(complete.init(effects_test::build_root()));
  EXPECT_TRUE(complete.has_segmenter());
}

TEST(gpupixel_binding, adapter_initialisation_reports_and_logs_each_outcome) {
  const QString empty_folder = effects_test::scratch_folder("empty");
  effects_test::log_capture log;
  gpupixel_adapter lost([] { return gpupixel_root_s{}; });
  EXPECT_FALSE(lost.initialize());
  EXPECT_EQ(lost.last_error(), "未找到 GPUPixel 运行时（DLL 或 models/res 资源缺失）");
  EXPECT_TRUE(log.contains("未找到 GPUPixel 运行时（DLL 或 models/res 资源缺失）"));

  if (!gpupixel_library::instance().is_loaded()) {
    gpupixel_adapter no_library([&] { return gpupixel_root_s{empty_folder, empty_folder}; });
    EXPECT_FALSE(no_library.initialize());
    EXPECT_EQ(no_library.last_error(), "未找到 GPUPixel 动态库: " + empty_folder);
    EXPECT_TRUE(log.contains("GPUPixel DLL load failed: \"未找到 GPUPixel 动态库: " + empty_folder + "\""));
  }

  const QString broken = effects_test::copy_root_layout("broken");
  fs::remove(fs::path(broken.toStdString()) / "res" / "lookup_gray.png");
  int searches = 0;
  gpupixel_adapter failing([&] {
    ++searches;
    return gpupixel_root_s{broken + "/win/bin", broken};
  });
  EXPECT_FALSE(failing.initialize());
  EXPECT_EQ(failing.last_error(), "Missing GPUPixel resource: res/lookup_gray.png");
  EXPECT_TRUE(log.contains("GPUPixel engine init failed: \"Missing GPUPixel resource: res/lookup_gray.png\""));
  EXPECT_EQ(failing.engine(), nullptr);
  EXPECT_FALSE(failing.initialize());  // the whole road again
  EXPECT_EQ(searches, 2);

  const QString good = effects_test::copy_program_layout("good");
  gpupixel_adapter ready([&] { return gpupixel_root_s{good, good + "/beauty"}; });
  EXPECT_TRUE(ready.initialize());
  EXPECT_TRUE(ready.last_error().isEmpty());
  EXPECT_NE(ready.engine(), nullptr);
  EXPECT_TRUE(log.contains("GPUPixel ready, resource root: \"" + good + "/beauty\""));
  EXPECT_TRUE(ready.initialize());
}
