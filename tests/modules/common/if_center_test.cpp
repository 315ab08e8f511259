// The interface center loader (generation B), loading the built modules beside this program.
#include <gtest/gtest.h>
#include <compat/compat.h>

#include "if_center.h"
#include "child_process.h"

#include <filesystem>
#include <string>

namespace {

std::string program_dir() { return compat::platform_path(test_support::program_folder()); }

bool loaded(const char *name) { return GetModuleHandleA(name) != nullptr; }

const interface_row cfgini_row = {"D9515872-4D80-4bfa-A79B-DE2E88E3F4C2", "cfgini.dll"};
const interface_row cfgjson_row = {"9871D28A-6DE2-4475-A62D-08C8D739FA31", "cfgjson.dll"};
const interface_row inirec_row = {"7C220AEF-D77D-459a-BB81-BD683BE3EB06", "inirec.dll"};
const interface_row parmini_row = {"27F9EA78-2E74-4cad-806F-92FDB8E1798D", "parmini.dll"};
const interface_row parmjson_row = {"96CF5442-3931-4894-9F5E-4DF8E87D116C", "parmjson.dll"};

class interface_center_test : public testing::Test {
 protected:
  void SetUp() override {
    center = new interface_center();
    compat_debug_capture(1);
  }
  void TearDown() override {
    compat_debug_capture(0);
    delete center;
  }
  interface_center *center = nullptr;
};

// Thirteen rows as the burning tool has them, the modules of this build standing in for the
// others; row 5 names a file that is not there.
TEST_F(interface_center_test, a_missing_module_is_counted_logged_and_stops_the_release) {
  interface_row rows[13];
  const interface_row *present[] = {&cfgini_row, &inirec_row, &cfgjson_row, &parmini_row, &parmjson_row};
  for (int i = 0; i < 13; ++i) rows[i] = *present[i % 5];
  rows[5] = {"0D5A2A3B-0000-4000-8000-000000000005", "absent.dll"};

  int ret = init_interfacecenter(center, rows, 13);
  std::string log = compat::debug_take();
  EXPECT_NE(ret, 0);
  EXPECT_EQ(center->count, 13u);
  int tables = 0;
  for (int i = 0; i < 13; ++i) {
    if (center->entry[i].ops) ++tables;
    EXPECT_STREQ(center->entry[i].dll, rows[i].dll);
    EXPECT_STREQ(center->entry[i].guid, rows[i].guid);
  }
  EXPECT_EQ(tables, 12);
  EXPECT_EQ(center->entry[5].ops, nullptr);
  EXPECT_EQ(center->entry[5].plug, nullptr);
  EXPECT_EQ(center->entry[0].ops, center->entry[10].ops) << "one table per module";
  EXPECT_EQ(std::string(center->entry[1].m_plug_path), program_dir() + "\\inirec.dll");
  std::string missing = program_dir() + "\\absent.dll";
  EXPECT_NE(log.find("Err: file " + missing + " NOT exist ret="), std::string::npos) << log;
  EXPECT_NE(log.find("GetIF(absent.dll) failed"), std::string::npos) << log;
  EXPECT_NE(log.find("Err: init_interfacecenter "), std::string::npos) << log;

  // Release runs in order and stops at the row that never loaded.
  EXPECT_NE(exit_interfacecenter(center), 0);
  log = compat::debug_take();
  EXPECT_NE(log.find(" del plug failed absent.dll"), std::string::npos) << log;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(center->entry[i].plug, nullptr) << i;
  EXPECT_STREQ(center->entry[0].dll, "");
  for (int i = 6; i < 13; ++i) EXPECT_NE(center->entry[i].plug, nullptr) << i;
  EXPECT_EQ(center->count, 13u);
  // Entries 6..12 still hold every module once.
  for (const char *name : {"cfgini.dll", "cfgjson.dll", "inirec.dll", "parmini.dll", "parmjson.dll"})
    EXPECT_TRUE(loaded(name)) << name;
  for (int i = 6; i < 13; ++i) EXPECT_EQ(unload_plugin(&center->entry[i]), 0);
  for (const char *name : {"cfgini.dll", "cfgjson.dll", "inirec.dll", "parmini.dll", "parmjson.dll"})
    EXPECT_FALSE(loaded(name)) << name;
}

TEST_F(interface_center_test, a_complete_table_loads_and_releases_everything) {
  const interface_row rows[] = {cfgini_row, cfgjson_row, parmjson_row};
  ASSERT_EQ(init_interfacecenter(center, rows, 3), 0) << compat::debug_take();
  EXPECT_EQ(center->count, 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NE(center->entry[i].ops, nullptr);
  EXPECT_EQ(exit_interfacecenter(center), 0);
  for (const char *name : {"cfgini.dll", "cfgjson.dll", "parmjson.dll"}) EXPECT_FALSE(loaded(name)) << name;
  EXPECT_EQ(center->entry[0].plug, nullptr);

  // More rows than the center holds are refused before anything loads.
  interface_row many[INTERFACE_CENTER_CAPACITY + 1];
  for (auto &row : many) row = cfgini_row;
  EXPECT_NE(init_interfacecenter(center, many, INTERFACE_CENTER_CAPACITY + 1), 0);
  EXPECT_EQ(center->count, 0u);
  EXPECT_FALSE(loaded("cfgini.dll"));
  EXPECT_NE(init_interfacecenter(nullptr, rows, 3), 0);
  EXPECT_NE(exit_interfacecenter(nullptr), 0);
}

TEST_F(interface_center_test, a_module_that_does_not_answer_stays_loaded_until_unloaded) {
  interface_entry entry = {};
  EXPECT_EQ(load_plugin(&entry, "cfgjson.dll", "9871d28a-6de2-4475-a62d-08c8d739fa31"), nullptr);
  EXPECT_NE(entry.plug, nullptr);
  EXPECT_TRUE(loaded("cfgjson.dll"));
  EXPECT_NE(compat::debug_take().find("Err load_plugin "), std::string::npos);
  EXPECT_EQ(unload_plugin(&entry), 0);
  EXPECT_FALSE(loaded("cfgjson.dll"));
  EXPECT_STREQ(entry.m_plug_path, "");
  EXPECT_NE(unload_plugin(&entry), 0);  // nothing loaded any more
}

TEST_F(interface_center_test, paths_with_a_drive_letter_or_a_subfolder) {
  // A subfolder of the program folder, holding a copy of a module.
  namespace fs = std::filesystem;
  std::string sub_name = "sub_" + std::to_string(getpid());
  fs::path sub = fs::path(test_support::program_folder()) / sub_name;
  fs::create_directories(sub);
  fs::copy_file(fs::path(test_support::program_folder()) / "cfgini.dll", sub / "cfgini.dll",
                fs::copy_options::overwrite_existing);

  interface_entry entry = {};
  std::string relative = sub_name + "\\cfgini.dll";
  EXPECT_NE(load_plugin(&entry, relative.c_str(), cfgini_row.guid), nullptr) << compat::debug_take();
  EXPECT_EQ(std::string(entry.m_plug_path), program_dir() + "\\" + relative);
  EXPECT_EQ(unload_plugin(&entry), 0);
  fs::remove_all(sub);

  std::string full = program_dir() + "\\inirec.dll";
  EXPECT_EQ(get_plugin_path(&entry, full.c_str()), 0);
  EXPECT_EQ(std::string(entry.m_plug_path), full);
  // A file that is there but has no GetIF: the library is released again.
  EXPECT_EQ(plug_open((program_dir() + "\\libcompat.so").c_str()), nullptr);
  EXPECT_EQ(plug_open(""), nullptr);
  EXPECT_EQ(plug_getif(nullptr, cfgini_row.guid), nullptr);
  EXPECT_NE(plug_close(nullptr), 0);
}

}  // namespace
