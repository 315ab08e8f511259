// inirec.dll: an INI file read through cfgini.dll into a flat list of typed text records.
#include "module_table.h"

#include "cfgini_if.h"
#include "inirec_if.h"

#include <string>
#include <vector>

namespace {

class inirec_test : public captured_log_test {
 protected:
  module_table<cfgini_if> ini{"cfgini.dll", CFGINI_GUID};
  module_table<inirec_if> rec{"inirec.dll", INIREC_GUID};

  inirec_list *read(const root_file &file) {
    inirec_list *list = rec->Init(file.path());
    EXPECT_NE(list, nullptr);
    if (list) {
      EXPECT_EQ(rec->FormatTrans(list, ini.get()), 0) << log();
    }
    return list;
  }
};

// Walks the records of a buffer: {type, text}.
std::vector<std::pair<UINT32, std::string>> records(const std::vector<unsigned char> &data) {
  std::vector<std::pair<UINT32, std::string>> out;
  size_t at = 0;
  while (at + sizeof(IniItem_t) <= data.size()) {
    IniItem_t header;
    memcpy(&header, data.data() + at, sizeof header);
    out.emplace_back(header.type, std::string(reinterpret_cast<const char *>(data.data()) + at + 8, header.length));
    EXPECT_EQ(data[at + 8 + header.length], 0);
    at += 9 + header.length;
  }
  EXPECT_EQ(at, data.size());
  return out;
}

TEST_F(inirec_test, a_file_becomes_section_key_and_value_records) {
  root_file file("r.ini", "[A]\nsize=10\nmode=fast\n[B]\nname=boot\nempty=\n");
  inirec_list *list = read(file);
  ASSERT_NE(list, nullptr);

  DWORD length = rec->GetLength(list);
  std::vector<unsigned char> data(length);
  ASSERT_EQ(rec->GetData(list, data.data(), length), 0);
  using r = std::pair<UINT32, std::string>;
  EXPECT_EQ(records(data), (std::vector<r>{{0x31, "A"},
                                           {0x32, "size"},
                                           {0x34, "10"},
                                           {0x32, "mode"},
                                           {0x34, "fast"},
                                           {0x31, "B"},
                                           {0x32, "name"},
                                           {0x34, "boot"},
                                           {0x32, "empty"},
                                           {0x34, ""}}));

  EXPECT_EQ(rec->GetSectionCnt(list), 2);
  char text[260];
  ASSERT_EQ(rec->GetSectionByIndex(list, 1, text, sizeof text), 0);
  EXPECT_STREQ(text, "B");
  EXPECT_NE(rec->GetSectionByIndex(list, 2, text, sizeof text), 0);
  EXPECT_EQ(rec->GetKeyCnt(list, "A"), 2);
  EXPECT_EQ(rec->GetKeyCnt(list, "B"), 2);
  ASSERT_EQ(rec->GetKeyByIndex(list, 1, "A", text, sizeof text), 0);
  EXPECT_STREQ(text, "mode");
  EXPECT_NE(rec->GetKeyByIndex(list, 2, "A", text, sizeof text), 0);  // runs into section B
  EXPECT_NE(log().find("out of section"), std::string::npos);
  EXPECT_NE(rec->GetKeyByIndex(list, 2, "B", text, sizeof text), 0);  // runs off the end
  ASSERT_EQ(rec->GetKeyStr(list, "B", "name", text, sizeof text), 0);
  EXPECT_STREQ(text, "boot");
  strcpy(text, "stale");
  ASSERT_EQ(rec->GetKeyStr(list, "B", "empty", text, sizeof text), 0);
  EXPECT_STREQ(text, "");

  // Names match exactly here; a key of another section is not found.
  EXPECT_NE(rec->GetKeyStr(list, "B", "size", text, sizeof text), 0);
  EXPECT_NE(rec->GetKeyStr(list, "b", "name", text, sizeof text), 0);
  EXPECT_NE(rec->GetKeyStr(list, "B", "NAME", text, sizeof text), 0);
  EXPECT_EQ(rec->GetKeyCnt(list, "a"), 0);
  EXPECT_NE(log().find("__LocateSection a"), std::string::npos);

  // The copy-out buffer must hold the whole list.
  log();
  EXPECT_NE(rec->GetData(list, data.data(), length - 1), 0);
  EXPECT_NE(log().find("len(" + std::to_string(length - 1) + ") too short !"), std::string::npos);
  EXPECT_EQ(rec->Exit(list), 0);
}

TEST_F(inirec_test, out_texts_are_bounded_by_the_callers_size) {
  root_file file("b.ini", "[Section]\nkey=value\n");
  inirec_list *list = read(file);
  ASSERT_NE(list, nullptr);
  char text[16];
  memset(text, 'g', sizeof text);
  EXPECT_NE(rec->GetKeyStr(list, "Section", "key", text, 5), 0);  // "value" and its NUL need 6
  EXPECT_NE(rec->GetSectionByIndex(list, 0, text, 7), 0);
  EXPECT_NE(rec->GetKeyByIndex(list, 0, "Section", text, 3), 0);
  EXPECT_NE(rec->GetKeyStr(list, "Section", "key", text, 0), 0);
  EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, 'g'));
  EXPECT_EQ(rec->GetKeyStr(list, "Section", "key", text, 6), 0);
  EXPECT_STREQ(text, "value");
  rec->Exit(list);
}

TEST_F(inirec_test, failures_are_reported) {
  root_file file("f.ini", "[A]\nk=v\n");
  inirec_list *list = rec->Init(file.path());
  ASSERT_NE(list, nullptr);
  // Without an INI interface nothing is read and the call fails.
  EXPECT_NE(rec->FormatTrans(list, nullptr), 0);
  EXPECT_EQ(rec->GetLength(list), 0u);
  EXPECT_EQ(rec->GetSectionCnt(list), 0);
  rec->Exit(list);

  root_file missing("missing.ini");
  EXPECT_EQ(rec->Init(missing.path()), nullptr);
  EXPECT_NE(log().find("File not exist " + missing.platform), std::string::npos);
  root_file empty("empty.ini", "");
  EXPECT_EQ(rec->Init(empty.path()), nullptr);
  EXPECT_EQ(rec->Init(nullptr), nullptr);
  EXPECT_NE(rec->Exit(nullptr), 0);
  EXPECT_EQ(rec->GetSectionCnt(nullptr), 0);

  // A file removed between Init and FormatTrans cannot be opened.
  list = rec->Init(file.path());
  ASSERT_NE(list, nullptr);
  remove(file.host.c_str());
  EXPECT_NE(rec->FormatTrans(list, ini.get()), 0);
  rec->Exit(list);
}

TEST_F(inirec_test, many_short_lines_need_more_than_twice_the_file) {
  // "k<n>=" lines: 17 to 19 bytes of records for every 4 to 6 bytes of file.
  std::string text = "[s]\n";
  for (int i = 0; i < 500; ++i) text += "k" + std::to_string(i) + "=\n";
  root_file file("short.ini", text);
  inirec_list *list = read(file);
  ASSERT_NE(list, nullptr);
  EXPECT_GT(rec->GetLength(list), 2 * text.size());
  EXPECT_EQ(rec->GetKeyCnt(list, "s"), 500);
  char key[16];
  ASSERT_EQ(rec->GetKeyByIndex(list, 499, "s", key, sizeof key), 0);
  EXPECT_STREQ(key, "k499");
  rec->Exit(list);
}

// A file of many keys comes out whole and in order: each key followed by its own value, the
// sections in file order (20,000 keys in all).
TEST_F(inirec_test, a_file_of_many_keys_gives_every_record_in_order) {
  const struct {
    const char *name;
    int keys;
  } sections[] = {{"first", 12000}, {"second", 1}, {"third", 7999}};
  std::string text;
  std::vector<std::pair<UINT32, std::string>> expected;
  for (const auto &section : sections) {
    text += "[" + std::string(section.name) + "]\r\n";
    expected.emplace_back(0x31, section.name);
    for (int i = 0; i < section.keys; ++i) {
      const std::string key = std::string(section.name) + "_key" + std::to_string(i);
      const std::string value = std::to_string(i * 7 + 3) + "," + section.name;
      text += key + "=" + value + "\r\n";
      expected.emplace_back(0x32, key);
      expected.emplace_back(0x34, value);
    }
  }
  root_file file("many.ini", text);
  inirec_list *list = read(file);
  ASSERT_NE(list, nullptr);
  std::vector<unsigned char> data(rec->GetLength(list));
  ASSERT_EQ(rec->GetData(list, data.data(), static_cast<DWORD>(data.size())), 0);
  EXPECT_EQ(records(data), expected);
  EXPECT_EQ(rec->GetKeyCnt(list, "first"), 12000);
  EXPECT_EQ(rec->GetKeyCnt(list, "third"), 7999);
  char value[260];
  ASSERT_EQ(rec->GetKeyStr(list, "third", "third_key7998", value, sizeof value), 0);
  EXPECT_STREQ(value, "55989,third");
  rec->Exit(list);
}

TEST_F(inirec_test, reading_twice_appends_the_file_again) {
  root_file file("twice.ini", "[A]\nk=v\n");
  inirec_list *list = read(file);
  ASSERT_NE(list, nullptr);
  DWORD once = rec->GetLength(list);
  ASSERT_EQ(rec->FormatTrans(list, ini.get()), 0);
  EXPECT_EQ(rec->GetLength(list), 2 * once);
  EXPECT_EQ(rec->GetSectionCnt(list), 2);
  rec->Exit(list);
}

}  // namespace
