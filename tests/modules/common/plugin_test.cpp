// The plug-in class loader (generation A), loading the built modules beside this program.
#include <gtest/gtest.h>
#include <compat/compat.h>

#include "plugin.h"
#include "child_process.h"

#include <string>

namespace {

const char *cfgini_guid = "D9515872-4D80-4bfa-A79B-DE2E88E3F4C2";
const char *cfgjson_guid = "9871D28A-6DE2-4475-A62D-08C8D739FA31";

std::string program_dir() { return compat::platform_path(test_support::program_folder()); }

bool loaded(const char *name) { return GetModuleHandleA(name) != nullptr; }

class plugin_class : public testing::Test {
 protected:
  void SetUp() override { compat_debug_capture(1); }
  void TearDown() override { compat_debug_capture(0); }
};

TEST_F(plugin_class, loads_a_module_beside_the_program_and_hands_out_its_table) {
  {
    CPlugIn plugin;
    void *table = GetIF(&plugin, "cfgini.dll", cfgini_guid);
    ASSERT_NE(table, nullptr) << compat::debug_take();
    EXPECT_EQ(std::string(plugin.GetPath()), program_dir() + "\\cfgini.dll");
    EXPECT_TRUE(loaded("cfgini.dll"));

    // The five exports in their fixed order.
    plugin_exports *exports = plugin.GetPlugIn();
    ASSERT_NE(exports, nullptr);
    EXPECT_EQ(static_cast<void *>(exports), static_cast<void *>(&plugin.GetRecord()->exports));
    EXPECT_STREQ(exports->GetType(), cfgini_guid);
    EXPECT_STREQ(exports->GetName(), "cfgini");
    EXPECT_EQ(exports->GetVer(), 256);
    EXPECT_EQ(exports->QueryIF(cfgini_guid), 0);
    EXPECT_EQ(exports->GetIF(cfgini_guid), table);

    EXPECT_EQ(plugin.QueryIF(cfgini_guid), 0);
    EXPECT_NE(plugin.QueryIF(cfgjson_guid), 0);
    EXPECT_EQ(plugin.GetIF("d9515872-4d80-4bfa-a79b-de2e88e3f4c2"), nullptr);
  }
  // The object owned the module: destroying it unloads it.
  EXPECT_FALSE(loaded("cfgini.dll"));
}

TEST_F(plugin_class, a_full_path_is_used_as_given_and_a_missing_file_is_logged) {
  std::string full = program_dir() + "\\inirec.dll";
  CPlugIn plugin;
  EXPECT_NE(GetIF(&plugin, full.c_str(), "7C220AEF-D77D-459a-BB81-BD683BE3EB06"), nullptr);
  EXPECT_EQ(std::string(plugin.GetPath()), full);

  CPlugIn other;
  compat::debug_take();
  EXPECT_EQ(GetIF(&other, "nosuch.dll", cfgini_guid), nullptr);
  std::string log = compat::debug_take();
  std::string missing = program_dir() + "\\nosuch.dll";
  EXPECT_NE(log.find("Err: file " + missing + " NOT exist ret="), std::string::npos) << log;
  EXPECT_EQ(other.GetRecord(), nullptr);

  EXPECT_EQ(GetIF(nullptr, "cfgini.dll", cfgini_guid), nullptr);
  EXPECT_EQ(GetIF(&other, nullptr, cfgini_guid), nullptr);
  EXPECT_EQ(GetIF(&other, "cfgini.dll", nullptr), nullptr);
}

TEST_F(plugin_class, a_module_of_the_other_generation_is_refused_and_left_unloaded) {
  CPlugIn plugin;
  EXPECT_EQ(GetIF(&plugin, "cfgjson.dll", cfgjson_guid), nullptr);
  EXPECT_EQ(plugin.GetRecord(), nullptr);
  EXPECT_FALSE(loaded("cfgjson.dll"));
  EXPECT_NE(compat::debug_take().find("Err: __LoadPlugIn "), std::string::npos);
}

TEST_F(plugin_class, unloading_empties_the_object) {
  CPlugIn plugin((program_dir() + "\\parmini.dll").c_str());
  ASSERT_EQ(plugin.LoadPlugIn(), 0);
  ASSERT_TRUE(loaded("parmini.dll"));
  // Loading again reloads the same file.
  ASSERT_EQ(plugin.LoadPlugIn(), 0);
  EXPECT_NE(plugin.GetIF("27F9EA78-2E74-4cad-806F-92FDB8E1798D"), nullptr);

  EXPECT_EQ(plugin.UnLoadPlugIn(), 0);
  EXPECT_FALSE(loaded("parmini.dll"));
  EXPECT_STREQ(plugin.GetPath(), "");
  compat::debug_take();
  EXPECT_EQ(plugin.GetIF("27F9EA78-2E74-4cad-806F-92FDB8E1798D"), nullptr);
  EXPECT_EQ(compat::debug_take().rfind("Err: CPlugIn::GetIF ", 0), 0u);
  EXPECT_NE(plugin.UnLoadPlugIn(), 0);
  EXPECT_EQ(compat::debug_take().rfind("Err: CPlugIn::UnLoadPlugIn ", 0), 0u);
  EXPECT_NE(plugin.QueryIF("27F9EA78-2E74-4cad-806F-92FDB8E1798D"), 0);
  EXPECT_EQ(plugin.GetPlugIn(), nullptr);
  EXPECT_NE(plugin.LoadPlugIn(), 0);  // no path any more
}

TEST_F(plugin_class, record_functions_refuse_a_null_record) {
  EXPECT_EQ(__LoadPlugIn(nullptr), nullptr);
  EXPECT_EQ(__LoadPlugIn(""), nullptr);
  EXPECT_NE(__UnLoadPlugIn(nullptr), 0);
  EXPECT_EQ(__GetIF(nullptr, cfgini_guid), nullptr);
  EXPECT_NE(__QueryIF(nullptr, cfgini_guid), 0);
  EXPECT_EQ(__GetPlugIn(nullptr), nullptr);
  std::string log = compat::debug_take();
  for (const char *name : {"__LoadPlugIn", "__UnLoadPlugIn", "__GetIF", "__QueryIF", "__GetPlugIn"})
    EXPECT_NE(log.find(std::string("Err: ") + name + " "), std::string::npos) << name;

  std::string missing = program_dir() + "\\nosuch.dll";
  EXPECT_EQ(__LoadPlugIn(missing.c_str()), nullptr);
  log = compat::debug_take();
  EXPECT_NE(log.find("Err:last_err="), std::string::npos);
  EXPECT_NE(log.find("Err:plug_path=" + missing + "\n"), std::string::npos);

  // A path too long for the object is refused rather than cut.
  std::string too_long(MAX_PATH, 'a');
  CPlugIn plugin;
  EXPECT_NE(plugin.SetPath(too_long.c_str()), 0);
  EXPECT_STREQ(plugin.GetPath(), "");
}

}  // namespace
