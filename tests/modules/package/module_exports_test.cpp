// Every package and image module serves exactly its own identifier and, by its generation,
// exports the plug-in class queries or GetIF only.
#include "../read_only_memory.h"
#include "module_table.h"

#include <cstring>

namespace {

using package_test::loaded_module;

struct module_row {
  const char *file;
  const char *guid;
  const char *name;  // GetName of generation A; nullptr for generation B
};

const module_row modules[] = {
    {"pkgread.dll", "3371A6F5-DA4C-4a2b-9975-F6A0EA076897", nullptr},
    {"strpool.dll", "734F2465-43F7-46ac-80EB-CD9E7038E15C", "strpool"},
    {"rotcodec.dll", "B77F2DAE-6644-4B93-953F-54FC3C2F8D3A", nullptr},
    {"subcodec.dll", "410558F9-4095-47ef-82BF-3D4F945A8FC9", "subcodec"},
    {"engload.dll", "B001FA75-46B0-4c41-ABE2-45128D5996E3", nullptr},
    {"crcsum.dll", "14C80B38-8BE6-4197-9050-355B405C44E3", "crcsum"},
    {"imbrgen.dll", "D0CD4590-9D5D-40e0-BA2C-C7D040F30201", "imbrgen"},
    {"mbrgen.dll", "8FECCC50-00CA-4ccb-B6D8-C59D68CFE948", "mbrgen"},
    {"pefload.dll", "6F145658-D2E7-4269-8F8B-37AB8B8799D6", "pefread"},
};

std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(module_exports, each_module_serves_its_identifier_only) {
  for (const module_row &row : modules) {
    SCOPED_TRACE(row.file);
    loaded_module module(row.file);
    ASSERT_NE(module.handle(), nullptr);
    void *table = module.get_if(row.guid);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(module.get_if(row.guid), table);
    // One constant table: nobody, GetIF included, can change it.
    EXPECT_TRUE(module_test::in_read_only_memory(table));
    std::string other_case = lower(row.guid) == row.guid ? std::string(row.guid) : lower(row.guid);
    if (other_case != row.guid) {
      EXPECT_EQ(module.get_if(other_case.c_str()), nullptr);
    }
    EXPECT_EQ(module.get_if((std::string("{") + row.guid + "}").c_str()), nullptr);
    EXPECT_EQ(module.get_if((std::string(" ") + row.guid).c_str()), nullptr);
    EXPECT_EQ(module.get_if((std::string(row.guid) + " ").c_str()), nullptr);
    EXPECT_EQ(module.get_if(nullptr), nullptr);
    for (const module_row &other : modules)
      if (&other != &row) {
        EXPECT_EQ(module.get_if(other.guid), nullptr) << other.file;
      }
  }
}

TEST(module_exports, generation_a_answers_the_plug_in_queries_and_generation_b_exports_get_if_only) {
  for (const module_row &row : modules) {
    SCOPED_TRACE(row.file);
    loaded_module module(row.file);
    ASSERT_NE(module.handle(), nullptr);
    auto query = module.proc<int(const char *)>("QueryIF");
    auto name = module.proc<const char *()>("GetName");
    auto type = module.proc<const char *()>("GetType");
    auto version = module.proc<int()>("GetVer");
    if (!row.name) {
      EXPECT_EQ(query, nullptr);
      EXPECT_EQ(name, nullptr);
      EXPECT_EQ(type, nullptr);
      EXPECT_EQ(version, nullptr);
      continue;
    }
    ASSERT_TRUE(query && name && type && version);
    EXPECT_EQ(query(row.guid), 0);
    EXPECT_NE(query(modules[0].guid), 0);
    EXPECT_NE(query(lower(row.guid).c_str()), 0);
    EXPECT_STREQ(name(), row.name);
    EXPECT_STREQ(type(), row.guid);
    EXPECT_EQ(version(), 256);
  }
}

}  // namespace
