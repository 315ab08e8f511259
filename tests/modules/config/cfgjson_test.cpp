// cfgjson.dll: JSON configuration files.
#include "module_table.h"

#include "cfgjson_if.h"

#include <string>
#include <vector>

namespace {

class cfgjson_test : public captured_log_test {
 protected:
  module_table<cfgjson_if> json{"cfgjson.dll", CFGJSON_GUID};

  cfgjson_config *open(const std::string &content, const char *name = "c.json") {
    files.emplace_back(name, content);
    return json->OpenConfig(files.back().path());
  }
  std::vector<root_file> files;
};

const char *tools_json =
    "// tool settings\n"
    "{\n"
    "  \"TOOLS\": { \"name\": \"Tarnwick\", \"ver\": \"1.2.3\" }, /* the tool */\n"
    "  \"map\": { \"hex\": \"0x1F\", \"HEX\": \"0X10\", \"dec\": \"42\", \"bad\": \"0x1G\", \"tail\": \"12ab\",\n"
    "           \"big\": \"99999999999\", \"num\": 5, \"obj\": {} },\n"
    "  \"cfg\": [ { \"spnd_model\": \"W25N01\", \"max_bad_blk\": \"2\" }, { \"spnd_model\": \"GD5F\" }, [ 1 ], \"x\" "
    "]\n"
    "}\n";

TEST_F(cfgjson_test, file_format_checks) {
  ASSERT_NE(json.get(), nullptr);
  // 15 bytes are refused; the same object padded to 16 is read.
  std::string small = "{\"a\":{\"b\":\"c\"}}";
  ASSERT_EQ(small.size(), 15u);
  EXPECT_EQ(open(small), nullptr);
  cfgjson_config *config = open(small + " ");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(json->CloseConfig(config), 0);

  // UTF-16 in either byte order.
  std::string text = "{\"TOOLS\":{\"name\":\"x\"}}";
  for (const char *mark : {"\xFF\xFE", "\xFE\xFF"}) {
    std::string wide = mark;
    for (char c : text) {
      wide += mark[0] == '\xFF' ? std::string{c, '\0'} : std::string{'\0', c};
    }
    EXPECT_EQ(open(wide), nullptr);
  }
  EXPECT_EQ(open("{ \"a\": { \"b\": \"c\" } , }"), nullptr);  // syntax error
  EXPECT_NE(log().find("Error before:  "), std::string::npos);
  EXPECT_EQ(open("[ {\"a\": \"b\"}, {\"c\": \"d\"} ]"), nullptr);  // not an object of sections
  root_file missing("missing.json");
  EXPECT_EQ(json->OpenConfig(missing.path()), nullptr);
  EXPECT_NE(json->CloseConfig(nullptr), 0);
}

TEST_F(cfgjson_test, sections_and_counts) {
  cfgjson_config *config = open(tools_json);
  ASSERT_NE(config, nullptr) << log();
  int count = 0;
  EXPECT_EQ(json->GetSectionCount(config, &count), 0);
  EXPECT_EQ(count, 3);
  char *names[3] = {};
  EXPECT_EQ(json->GetSectionName(config, names, 3), 0);
  EXPECT_STREQ(names[0], "TOOLS");
  EXPECT_STREQ(names[1], "map");
  EXPECT_STREQ(names[2], "cfg");
  char *more[4] = {};
  EXPECT_NE(json->GetSectionName(config, more, 4), 0);

  EXPECT_EQ(json->GetSectionKeyCount(config, "tools", &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(json->GetSectionKeyCount(config, "CFG", &count), 0);
  EXPECT_EQ(count, 4);  // an array section counts its elements
  log();
  EXPECT_NE(json->GetSectionKeyCount(config, "nothing", &count), 0);
  EXPECT_EQ(log().rfind("Err GetSectionKeyCount ", 0), 0u);
  json->CloseConfig(config);
}

TEST_F(cfgjson_test, numbers_in_decimal_and_hexadecimal_text) {
  cfgjson_config *config = open(tools_json);
  ASSERT_NE(config, nullptr);
  struct {
    const char *key;
    UINT32 value;
  } cases[] = {
      {"hex", 31}, {"Hex", 31}, {"dec", 42}, {"bad", 0}, {"tail", 12}, {"big", 0xFFFFFFFFu},
  };
  for (const auto &c : cases) {
    UINT32 value = 7;
    EXPECT_EQ(json->GetKeyNumber(config, "MAP", c.key, 0, &value), 0) << c.key;
    EXPECT_EQ(value, c.value) << c.key;
  }
  // Keys match without regard to case; the first member that matches wins ("hex" before "HEX").
  UINT32 value = 0;
  EXPECT_EQ(json->GetKeyNumber(config, "map", "HEX", 0, &value), 0);
  EXPECT_EQ(value, 31u);
  // Values that are not JSON strings have no text to read.
  for (const char *key : {"num", "obj", "missing"}) {
    value = 7;
    EXPECT_NE(json->GetKeyNumber(config, "map", key, 0, &value), 0) << key;
    EXPECT_EQ(value, 7u);
  }
  EXPECT_NE(log().find("Err GetKeyNumber "), std::string::npos);
  json->CloseConfig(config);
}

TEST_F(cfgjson_test, strings_and_array_sections) {
  cfgjson_config *config = open(tools_json);
  ASSERT_NE(config, nullptr);
  char value[CFGJSON_VALUE_MAX] = {};
  EXPECT_EQ(json->GetKeyString(config, "tools", "NAME", 0, value), 0);
  EXPECT_STREQ(value, "Tarnwick");
  // The index is not used for an object section.
  memset(value, 0, sizeof value);
  EXPECT_EQ(json->GetKeyString(config, "TOOLS", "ver", 9, value), 0);
  EXPECT_STREQ(value, "1.2.3");

  struct {
    int index;
    const char *key;
    const char *text;
  } elements[] = {
      {0, "spnd_model", "W25N01"}, {1, "spnd_model", "GD5F"},  {1, "max_bad_blk", nullptr},
      {2, "spnd_model", nullptr},  {3, "spnd_model", nullptr}, {4, "spnd_model", nullptr},
  };
  for (const auto &e : elements) {
    memset(value, 0, sizeof value);
    int ret = json->GetKeyString(config, "cfg", e.key, e.index, value);
    if (e.text) {
      EXPECT_EQ(ret, 0) << e.index;
      EXPECT_STREQ(value, e.text);
    } else {
      EXPECT_NE(ret, 0) << e.index;
      EXPECT_STREQ(value, "");
    }
  }
  std::string text = log();
  EXPECT_NE(text.find("Err  array only support one GetKeyString "), std::string::npos) << text;
  UINT32 number = 0;
  EXPECT_EQ(json->GetKeyNumber(config, "cfg", "max_bad_blk", 0, &number), 0);
  EXPECT_EQ(number, 2u);
  EXPECT_NE(json->GetKeyNumber(config, "cfg", "x", 2, &number), 0);
  EXPECT_NE(log().find("Err  array only support one GetKeyNumber "), std::string::npos);
  json->CloseConfig(config);
}

TEST_F(cfgjson_test, a_string_longer_than_the_callers_buffer_fails_without_writing) {
  std::string fits(259, 'f');
  std::string too_long(260, 'l');
  cfgjson_config *config = open("{\"s\":{\"fits\":\"" + fits + "\",\"long\":\"" + too_long + "\"}}");
  ASSERT_NE(config, nullptr);
  std::vector<char> buffer(CFGJSON_VALUE_MAX + 16, 'g');
  EXPECT_EQ(json->GetKeyString(config, "s", "fits", 0, buffer.data()), 0);
  EXPECT_EQ(std::string(buffer.data()), fits);
  std::fill(buffer.begin(), buffer.end(), 'g');
  log();
  EXPECT_NE(json->GetKeyString(config, "s", "long", 0, buffer.data()), 0);
  EXPECT_NE(log().find("GetKeyString"), std::string::npos);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(buffer.size(), 'g'));
  json->CloseConfig(config);
}

}  // namespace
