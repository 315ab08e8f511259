// Where the effects library is looked for: the program's folder first, then GPUPIXEL_ROOT, then
// the build tree's root layout; incomplete layouts and folders others may write to are passed over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QDir>

#include "core/effects/gpupixel_root.h"
#include "effects_support.h"

namespace fs = std::filesystem;
using core::beauty::find_gpupixel_root;
using core::beauty::gpupixel_search_s;

namespace {

// A layout with placeholder files: the search only looks at names.
void touch(const QString &path) {
  // An output stream does not create missing folders, so the parents come first; without them the
  // open would fail quietly and leave no file.
  fs::create_directories(fs::path(path.toStdString()).parent_path());
  std::ofstream(path.toStdString()) << "x";
}

// Builds the root form of a layout: the library in win/bin, with res and models next to it. With
// face_model false only the model file is lacking, so a probe that fails on it fails for that
// reason alone.
QString root_layout(const QString &name, bool face_model = true) {
  const QString root = effects_test::scratch_folder(name);
  touch(root + "/win/bin/libgpupixel.dll");
  fs::create_directories((root + "/res").toStdString());
  if (face_model) {
    touch(root + "/models/face_pc[1.0.0].vnnmodel");
  } else {
    // The empty folder is still made, so that the missing model and not a missing folder is what
    // the probe meets.
    fs::create_directories((root + "/models").toStdString());
  }
  return root;
}

// Builds the program form: the library lies in the folder itself and the resources under beauty,
// so a find gives two different paths, the folder and folder/beauty.
QString program_layout(const QString &name) {
  const QString folder = effects_test::scratch_folder(name);
  touch(folder + "/libgpupixel.dll");
  fs::create_directories((folder + "/beauty/res").toStdString());
  touch(folder + "/beauty/models/face_pc[1.0.0].vnnmodel");
  return folder;
}

}  // namespace

TEST(gpupixel_root, candidates_are_tried_in_order_program_folder_environment_build_tree) {
  const QString program = program_layout("program"), env = root_layout("env"), build = root_layout("build");
  const QString bare = effects_test::scratch_folder("bare");
  struct case_s {
    const char *what;
    gpupixel_search_s search;
    QString library_dir, resource_root;
  };
  // Each row keeps the later candidates valid and spoils the earlier ones, so the order decides
  // the result. The spoiled ones cover an existing empty folder (bare), a path that does not exist
  // (bare/none) and an empty string.
  const case_s cases[] = {
      {"program folder first", {program, env, build}, program, program + "/beauty"},
      {"environment next", {bare, env, build}, env + "/win/bin", env},
      {"build tree last", {bare, bare + "/none", build}, build + "/win/bin", build},
      {"nothing", {bare, QString(), bare + "/none"}, QString(), QString()},
  };
  for (const auto &c : cases) {
    const auto found = find_gpupixel_root(c.search);
    // Both sides are cleaned so that only the place counts, not the spelling of the path. An empty
    // path stays empty, which the last row needs.
    EXPECT_EQ(QDir::cleanPath(found.library_dir), QDir::cleanPath(c.library_dir)) << c.what;
    EXPECT_EQ(QDir::cleanPath(found.resource_root), QDir::cleanPath(c.resource_root)) << c.what;
  }
}

TEST(gpupixel_root, a_layout_needs_the_library_both_folders_and_a_face_model) {
  const QString root = root_layout("root", false);
  EXPECT_TRUE(core::beauty::probe_gpupixel_root(root).empty());
  // One mars_model file of the pair is not enough; the probe succeeds only once the second is
  // there too.
  touch(root + "/models/face_det.mars_model");
  EXPECT_TRUE(core::beauty::probe_gpupixel_root(root).empty());
  touch(root + "/models/face_align.mars_model");
  EXPECT_EQ(core::beauty::probe_gpupixel_root(root).resource_root, root);
  // Removed when all else is in place, so its absence alone must make the probe come back empty.
  fs::remove_all((root + "/res").toStdString());
  EXPECT_TRUE(core::beauty::probe_gpupixel_root(root).empty());
  EXPECT_TRUE(core::beauty::probe_gpupixel_root(root + "/missing").empty());
  EXPECT_FALSE(core::beauty::has_gpupixel_layout(root, root));
}

TEST(gpupixel_root, a_candidate_others_may_write_to_is_skipped_with_a_log_line) {
  const QString program = program_layout("program"), env = root_layout("env");
  struct case_s {
    QString writable;
    fs::perms bit;
  };
  // One path and one write bit per row: the library file, its folder, then each resource folder.
  // The env layout stays valid, so a skipped program folder must lead there.
  const case_s cases[] = {
      {program + "/libgpupixel.dll", fs::perms::group_write},
      {program, fs::perms::others_write},
      {program + "/beauty/res", fs::perms::group_write},
      {program + "/beauty/models", fs::perms::others_write},
  };
  for (const auto &c : cases) {
    fs::permissions(c.writable.toStdString(), c.bit, fs::perm_options::add);
    effects_test::log_capture log;
    const auto found = find_gpupixel_root({program, env, QString()});
    EXPECT_EQ(found.resource_root, env) << c.writable.toStdString();
    EXPECT_TRUE(log.contains("GPUPixel candidate skipped, writable by group or others: \"" + c.writable + "\""))
        << log.lines().join('\n').toStdString();
    // Taken back before the next row; a bit left behind would make later rows pass whatever their
    // own path did.
    fs::permissions(c.writable.toStdString(), c.bit, fs::perm_options::remove);
  }
  // With the bits gone the same program folder wins again, which shows that the skips came from
  // the permissions alone.
  EXPECT_EQ(find_gpupixel_root({program, env, QString()}).library_dir, program);
}

TEST(gpupixel_root, the_default_search_reads_the_environment_and_the_build_tree) {
  qputenv("GPUPIXEL_ROOT", QByteArray("/some/root"));
  const auto search = core::beauty::default_gpupixel_search();
  // The variable belongs to the whole process, so it is cleared before the checks, and a failing
  // check cannot leave it set for later tests. The search already holds its own value.
  qunsetenv("GPUPIXEL_ROOT");
  EXPECT_EQ(search.env_root, QStringLiteral("/some/root"));
  EXPECT_TRUE(search.program_dir.isEmpty());  // no Qt application in this test
  EXPECT_EQ(search.build_root, effects_test::build_root());
  EXPECT_TRUE(core::beauty::default_gpupixel_search().env_root.isEmpty());
  // The build tree's own root layout is complete.
  EXPECT_EQ(core::beauty::probe_gpupixel_root(effects_test::build_root()).resource_root, effects_test::build_root());
}
