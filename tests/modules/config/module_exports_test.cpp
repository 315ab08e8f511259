// The export convention of the five configuration modules: exactly the functions of their
// generation, and GetIF answering only its own identifier, always with the same table.
#include <gtest/gtest.h>
#include <windows.h>

#include "../read_only_memory.h"
#include "child_process.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

struct module_case {
  const char *dll;
  const char *guid;
  const char *name;  // GetName of a module of generation A, nullptr for generation B
  bool exports_cjson;
};

const module_case modules[] = {
    {"cfgini.dll", "D9515872-4D80-4bfa-A79B-DE2E88E3F4C2", "cfgini", false},
    {"inirec.dll", "7C220AEF-D77D-459a-BB81-BD683BE3EB06", "inirec", false},
    {"parmini.dll", "27F9EA78-2E74-4cad-806F-92FDB8E1798D", "parmini", false},
    {"cfgjson.dll", "9871D28A-6DE2-4475-A62D-08C8D739FA31", nullptr, true},
    {"parmjson.dll", "96CF5442-3931-4894-9F5E-4DF8E87D116C", nullptr, false},
};

std::set<std::string> defined_dynamic_symbols(const std::string &file) {
  std::set<std::string> names;
  std::string command = "nm -D --defined-only '" + file + "' 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t space = text.find_last_of(' ');
    names.insert(space == std::string::npos ? text : text.substr(space + 1));
  }
  pclose(pipe);
  return names;
}

TEST(module_exports, each_module_exports_exactly_its_generations_functions) {
  for (const auto &m : modules) {
    std::set<std::string> names = defined_dynamic_symbols(test_support::program_folder() + "/" + m.dll);
    std::set<std::string> expected = {"GetIF"};
    if (m.name) expected.insert({"QueryIF", "GetName", "GetType", "GetVer"});
    if (m.exports_cjson) {
      std::set<std::string> cjson;
      for (const auto &n : names)
        if (n.rfind("cJSON_", 0) == 0) cjson.insert(n);
      // The whole of cJSON, callable through the module.
      for (const char *n : {"cJSON_Parse", "cJSON_Delete", "cJSON_Minify", "cJSON_GetObjectItem", "cJSON_Print",
                            "cJSON_CreateObject", "cJSON_Version", "cJSON_free"})
        EXPECT_TRUE(cjson.count(n)) << m.dll << " " << n;
      EXPECT_GE(cjson.size(), 70u) << m.dll;
      expected.insert(cjson.begin(), cjson.end());
    }
    EXPECT_EQ(names, expected) << m.dll;
  }
}

TEST(module_exports, get_if_answers_only_the_exact_identifier_with_one_table) {
  for (const auto &m : modules) {
    HMODULE module = LoadLibraryExA(m.dll, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module, nullptr) << m.dll;
    auto get_if = reinterpret_cast<void *(*)(const char *)>(GetProcAddress(module, "GetIF"));
    ASSERT_NE(get_if, nullptr) << m.dll;
    void *table = get_if(m.guid);
    EXPECT_NE(table, nullptr) << m.dll;
    EXPECT_EQ(get_if(m.guid), table) << m.dll;
    // One constant table: nobody, GetIF included, can change it.
    EXPECT_TRUE(module_test::in_read_only_memory(table)) << m.dll;

    std::string guid = m.guid;
    std::string lower, upper;
    for (char c : guid) {
      lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
      upper += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    for (const std::string &other :
         {lower, upper, "{" + guid + "}", " " + guid, guid + " ", guid.substr(0, 35), std::string()}) {
      if (other == guid) continue;  // an identifier written all in one case already
      EXPECT_EQ(get_if(other.c_str()), nullptr) << m.dll << " '" << other << "'";
    }
    EXPECT_EQ(get_if(nullptr), nullptr) << m.dll;
    for (const auto &n : modules) {
      if (&n != &m) {
        EXPECT_EQ(get_if(n.guid), nullptr) << m.dll << " answered " << n.dll;
      }
    }

    if (m.name) {
      auto get_name = reinterpret_cast<const char *(*)()>(GetProcAddress(module, "GetName"));
      auto get_type = reinterpret_cast<const char *(*)()>(GetProcAddress(module, "GetType"));
      auto get_ver = reinterpret_cast<int (*)()>(GetProcAddress(module, "GetVer"));
      auto query_if = reinterpret_cast<int (*)(const char *)>(GetProcAddress(module, "QueryIF"));
      ASSERT_TRUE(get_name && get_type && get_ver && query_if) << m.dll;
      EXPECT_STREQ(get_name(), m.name);
      EXPECT_STREQ(get_type(), m.guid);
      EXPECT_EQ(get_ver(), 256);
      EXPECT_EQ(query_if(m.guid), 0);
      EXPECT_NE(query_if(lower.c_str()), 0) << m.dll;
      EXPECT_NE(query_if(modules[3].guid), 0) << m.dll;
    }
    EXPECT_TRUE(FreeLibrary(module));
  }
}

TEST(module_exports, cjson_is_usable_through_the_json_module) {
  HMODULE module = LoadLibraryExA("cfgjson.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr);
  auto parse = reinterpret_cast<decltype(&cJSON_Parse)>(GetProcAddress(module, "cJSON_Parse"));
  auto item = reinterpret_cast<decltype(&cJSON_GetObjectItem)>(GetProcAddress(module, "cJSON_GetObjectItem"));
  auto print = reinterpret_cast<decltype(&cJSON_PrintUnformatted)>(GetProcAddress(module, "cJSON_PrintUnformatted"));
  auto release = reinterpret_cast<decltype(&cJSON_free)>(GetProcAddress(module, "cJSON_free"));
  auto remove = reinterpret_cast<decltype(&cJSON_Delete)>(GetProcAddress(module, "cJSON_Delete"));
  ASSERT_TRUE(parse && item && print && release && remove);
  cJSON *root = parse("{ \"TOOLS\": { \"name\": \"Tarnwick\" } }");
  ASSERT_NE(root, nullptr);
  cJSON *tools = item(root, "tools");
  ASSERT_NE(tools, nullptr);
  char *text = print(tools);
  EXPECT_STREQ(text, "{\"name\":\"Tarnwick\"}");
  release(text);
  remove(root);
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
