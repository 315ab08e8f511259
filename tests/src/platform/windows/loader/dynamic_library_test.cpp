// The run-time library loader: a missing file and a file that is no library give a reason, a
// relative path is loaded as the full path, and only a library asked to stay outlives its object.
#include <gtest/gtest.h>

#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryDir>

#include "platform/dynamic_library_i.h"

namespace {

// Whether the library is loaded for this process: Qt keeps one record per file, shared by every
// QLibrary object that names it.
bool library_in_process() {
  return QLibrary(QFileInfo(QStringLiteral(LOADER_TEST_LIBRARY)).absoluteFilePath()).isLoaded();
}

}  // namespace

TEST(dynamic_library, a_file_that_cannot_be_loaded_gives_a_reason_and_a_later_load_may_succeed) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile text(folder.filePath(QStringLiteral("not_a_library.dll")));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a library");
  text.close();
  auto library = platform::make_dynamic_library();
  for (const QString &path : {folder.filePath(QStringLiteral("missing.dll")), text.fileName()}) {
    EXPECT_FALSE(library->load(path)) << path.toStdString();
    EXPECT_FALSE(library->is_loaded());
    EXPECT_FALSE(library->error_text().isEmpty());
  }
  // A path relative to the current folder names the same file.
  EXPECT_TRUE(library->load(QDir::current().relativeFilePath(QStringLiteral(LOADER_TEST_LIBRARY))))
      << library->error_text().toStdString();
  EXPECT_TRUE(library->is_loaded());
  EXPECT_TRUE(library->error_text().isEmpty());
}

TEST(dynamic_library, only_a_library_asked_to_stay_outlives_its_object) {
  ASSERT_FALSE(library_in_process());
  {
    auto library = platform::make_dynamic_library();
    ASSERT_TRUE(library->load(QStringLiteral(LOADER_TEST_LIBRARY)));
    EXPECT_TRUE(library_in_process());
  }
  EXPECT_FALSE(library_in_process()) << "unloaded with its object";
  {
    auto library = platform::make_dynamic_library();
    ASSERT_TRUE(library->load(QStringLiteral(LOADER_TEST_LIBRARY)));
    library->keep_loaded();
  }
  EXPECT_TRUE(library_in_process()) << "kept for the process";
}

TEST(dynamic_library, the_loaded_files_folder_becomes_the_search_folder_for_names_without_a_folder) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(QFile::copy(QStringLiteral(SMALL_TEST_LIBRARY), folder.filePath(QStringLiteral("loaded_first.dll"))));
  ASSERT_TRUE(QFile::copy(QStringLiteral(SMALL_TEST_LIBRARY), folder.filePath(QStringLiteral("found_beside.dll"))));
  EXPECT_EQ(LoadLibraryA("found_beside"), nullptr);
  auto library = platform::make_dynamic_library();
  ASSERT_TRUE(library->load(folder.filePath(QStringLiteral("loaded_first.dll"))))
      << library->error_text().toStdString();
  HMODULE beside = LoadLibraryA("found_beside");
  EXPECT_NE(beside, nullptr);
  if (beside) FreeLibrary(beside);
  SetDllDirectoryA(nullptr);
  EXPECT_EQ(LoadLibraryA("found_beside"), nullptr);
}
