// cfgini.dll: INI files through the platform's profile functions.
#include "module_table.h"

#include "cfgini_if.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class cfgini_test : public captured_log_test {
 protected:
  module_table<cfgini_if> ini{"cfgini.dll", CFGINI_GUID};

  cfgini_config *open(const root_file &file) {
    cfgini_config *config = ini->OpenConfig(file.path());
    EXPECT_NE(config, nullptr) << file.platform;
    return config;
  }
  std::vector<std::string> sections(cfgini_config *config) {
    std::vector<std::string> out;
    cfgini_list *list = ini->GetFirstSection(config);
    char name[CFGINI_TEXT_MAX];
    while (list && (list = ini->GetNextSection(config, list, name))) out.push_back(name);
    return out;
  }
  std::vector<std::string> keys(cfgini_config *config, const char *section) {
    std::vector<std::string> out;
    cfgini_list *list = ini->GetSectionFirstKey(config, section);
    char key[CFGINI_TEXT_MAX];
    while (list && (list = ini->GetSectionNextKey(config, section, list, key))) out.push_back(key);
    return out;
  }
  std::string messagebox_log() { return root_file("messagebox.log").read(); }
};

TEST_F(cfgini_test, open_needs_an_existing_file) {
  ASSERT_NE(ini.get(), nullptr);
  root_file missing("missing.ini");
  EXPECT_EQ(ini->OpenConfig(missing.path()), nullptr);
  EXPECT_EQ(ini->OpenConfig(""), nullptr);
  EXPECT_EQ(ini->OpenConfig(nullptr), nullptr);
  EXPECT_NE(log().find("Err: "), std::string::npos);
  EXPECT_FALSE(missing.exists());
  EXPECT_EQ(ini->CloseConfig(nullptr), 0);
}

TEST_F(cfgini_test, keys_are_read_as_text_and_numbers) {
  root_file file("cfg.ini", "[A]\nsize = 10\nmode=fast\nempty=\nneg=-3\nhex=0x20\n[B]\nname=boot\n");
  cfgini_config *config = open(file);
  char value[CFGINI_TEXT_MAX];
  int number = 0;

  struct {
    const char *section, *key, *text;
    int number;
  } present[] = {
      {"A", "size", "10", 10},  {"a", "MODE", "fast", 0}, {"A", "neg", "-3", -3},
      {"A", "hex", "0x20", 32}, {"b", "name", "boot", 0},
  };
  for (const auto &c : present) {
    ASSERT_EQ(ini->GetKeyString(config, c.section, c.key, value), 0) << c.key;
    EXPECT_STREQ(value, c.text);
    if (c.number) {
      ASSERT_EQ(ini->GetKeyNumber(config, c.section, c.key, &number), 0) << c.key;
      EXPECT_EQ(number, c.number);
    }
  }
  // An empty value is a value.
  strcpy(value, "stale");
  EXPECT_EQ(ini->GetKeyString(config, "A", "empty", value), 0);
  EXPECT_STREQ(value, "");

  // An absent key: the text read logs, the number read does not.
  log();
  EXPECT_NE(ini->GetKeyString(config, "B", "size", value), 0);
  EXPECT_EQ(log(), "GetPrivateProfileString failed !\n");
  number = 77;
  EXPECT_NE(ini->GetKeyNumber(config, "B", "size", &number), 0);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(number, 77);
  EXPECT_NE(ini->GetKeyNumber(config, "Missing", "size", &number), 0);
  ini->CloseConfig(config);
}

TEST_F(cfgini_test, a_value_longer_than_the_callers_buffer_fails_without_writing) {
  std::string fits(259, 'v');
  std::string too_long(260, 'w');
  root_file file("long.ini", "[S]\nfits=" + fits + "\nlong=" + too_long + "\n");
  cfgini_config *config = open(file);
  struct guarded {
    char value[CFGINI_TEXT_MAX];
    char guard[8];
  } out;
  memset(&out, 'g', sizeof out);
  EXPECT_EQ(ini->GetKeyString(config, "S", "fits", out.value), 0);
  EXPECT_EQ(std::string(out.value), fits);
  memset(&out, 'g', sizeof out);
  log();
  EXPECT_NE(ini->GetKeyString(config, "S", "long", out.value), 0);
  EXPECT_NE(log().find("GetKeyString"), std::string::npos);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&out), sizeof out), std::string(sizeof out, 'g'));
  ini->CloseConfig(config);
}

TEST_F(cfgini_test, writing_with_and_without_always) {
  root_file file("w.ini", "[S]\nset=old\nempty=\n");
  cfgini_config *config = open(file);
  char value[CFGINI_TEXT_MAX];

  struct {
    const char *section, *key, *text;
    int always;
    bool ok;
    const char *after;
  } cases[] = {
      {"S", "set", "new", 0, true, "new"},      // an existing non-empty value is updated
      {"S", "empty", "x", 0, false, ""},        // an empty one is not
      {"S", "empty", "x", 1, true, "x"},        // unless always
      {"S", "absent", "y", 0, false, nullptr},  // nor a missing key
      {"S", "absent", "y", 1, true, "y"},      {"New", "k", "z", 1, true, "z"},  // the section is created too
  };
  for (const auto &c : cases) {
    int ret = ini->SetKeyString(config, c.section, c.key, c.text, c.always);
    EXPECT_EQ(ret == 0, c.ok) << c.key << " always=" << c.always;
    if (c.after) {
      ASSERT_EQ(ini->GetKeyString(config, c.section, c.key, value), 0) << c.key;
      EXPECT_STREQ(value, c.after) << c.key;
    }
  }
  int number = 0;
  EXPECT_EQ(ini->SetKeyNumber(config, "S", "set", -42, 0), 0);
  EXPECT_EQ(ini->GetKeyNumber(config, "S", "set", &number), 0);
  EXPECT_EQ(number, -42);
  EXPECT_NE(ini->SetKeyNumber(config, "S", "nothing", 5, 0), 0);
  EXPECT_EQ(ini->SetKeyNumber(config, "S", "nothing", 5, 1), 0);
  EXPECT_EQ(ini->GetKeyNumber(config, "S", "nothing", &number), 0);
  EXPECT_EQ(number, 5);
  ini->CloseConfig(config);
}

TEST_F(cfgini_test, sections_are_added_deleted_and_keys_deleted) {
  root_file file("s.ini", "[A]\nk1=1\nk2=2\n[B]\nx=1\n");
  cfgini_config *config = open(file);
  int count = -1;

  // Adding an existing section leaves only the comment line in it.
  EXPECT_EQ(ini->AddSection(config, "A"), 0);
  EXPECT_NE(file.read().find("[A]\r\n;key=string\r\n"), std::string::npos) << file.read();
  EXPECT_EQ(ini->GetSectionKeyCount(config, "A", &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ini->AddSection(config, "C"), 0);
  EXPECT_EQ(sections(config), (std::vector<std::string>{"A", "B", "C"}));

  EXPECT_EQ(ini->DeleteKey(config, "B", "x"), 0);
  char value[CFGINI_TEXT_MAX];
  EXPECT_NE(ini->GetKeyString(config, "B", "x", value), 0);
  EXPECT_EQ(ini->DeleteSection(config, "A"), 0);
  EXPECT_EQ(sections(config), (std::vector<std::string>{"B", "C"}));
  ini->CloseConfig(config);
}

TEST_F(cfgini_test, walks_of_sections_and_keys) {
  root_file file("walk.ini", "[A]\nsize=10\nnot a key\nmode=fast\n[B]\nname=boot\n[Empty]\n");
  cfgini_config *config = open(file);
  int count = 0;

  EXPECT_EQ(ini->GetSectionCount(config, &count), 0);
  EXPECT_EQ(count, 3);
  // First, then A, B, Empty, then NULL with the list freed by the walk.
  cfgini_list *list = ini->GetFirstSection(config);
  ASSERT_NE(list, nullptr);
  char name[CFGINI_TEXT_MAX];
  for (const char *expected : {"A", "B", "Empty"}) {
    ASSERT_EQ(ini->GetNextSection(config, list, name), list);
    EXPECT_STREQ(name, expected);
  }
  EXPECT_EQ(ini->GetNextSection(config, list, name), nullptr);

  // A line without '=' is counted but is not a key.
  EXPECT_EQ(ini->GetSectionKeyCount(config, "a", &count), 0);
  EXPECT_EQ(count, 3);
  log();
  EXPECT_EQ(keys(config, "A"), (std::vector<std::string>{"size", "mode"}));
  std::string text = log();
  EXPECT_NE(text.find("ERROR:"), std::string::npos);
  EXPECT_NE(text.find("FUNC:Error:\t = not found"), std::string::npos) << text;

  // A walk stopped early is freed by the caller.
  list = ini->GetSectionFirstKey(config, "A");
  ASSERT_NE(ini->GetSectionNextKey(config, "A", list, name), nullptr);
  EXPECT_EQ(ini->FreeList(list), 0);
  EXPECT_EQ(ini->FreeList(nullptr), 0);

  // An empty list ends its walk at once with the levelled log line.
  EXPECT_TRUE(keys(config, "Empty").empty());
  EXPECT_NE(log().find("FUNC:Error: error 2"), std::string::npos);
  EXPECT_EQ(ini->GetSectionFirstKey(config, ""), nullptr);
  ini->CloseConfig(config);

  root_file bare("bare.ini", "; no sections\n");
  config = open(bare);
  EXPECT_EQ(ini->GetSectionCount(config, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(sections(config).empty());
  EXPECT_NE(log().find("FUNC:Error:post->count == 0\n"), std::string::npos);
  ini->CloseConfig(config);
}

// A caller may free a list after its walk returned NULL, as callers that stop early must. For an
// empty list, whose walk ends at once, that and freeing it twice must do no harm in any order,
// and a walk of it alone must leave nothing behind (the asan build checks both).
TEST_F(cfgini_test, an_empty_list_may_be_freed_after_its_walk_or_twice) {
  root_file bare("bare.ini", "; no sections\n");
  root_file file("keys.ini", "[Keys]\nnot a key\n");
  cfgini_config *no_sections = open(bare);
  cfgini_config *no_keys = open(file);
  char name[CFGINI_TEXT_MAX];
  struct walk {
    const char *what;
    std::function<cfgini_list *()> first;
    std::function<cfgini_list *(cfgini_list *)> next;
  } walks[] = {
      {"sections", [&] { return ini->GetFirstSection(no_sections); },
       [&](cfgini_list *list) { return ini->GetNextSection(no_sections, list, name); }},
      {"keys", [&] { return ini->GetSectionFirstKey(no_keys, "Keys"); },
       [&](cfgini_list *list) { return ini->GetSectionNextKey(no_keys, "Keys", list, name); }},
  };
  for (const walk &w : walks) {
    SCOPED_TRACE(w.what);
    cfgini_list *list = w.first();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(w.next(list), nullptr);  // walk, then free as after any walk
    EXPECT_EQ(ini->FreeList(list), 0);

    list = w.first();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ini->FreeList(list), 0);  // free twice, then walk
    EXPECT_EQ(ini->FreeList(list), 0);
    EXPECT_EQ(w.next(list), nullptr);

    list = w.first();  // walk only
    EXPECT_EQ(w.next(list), nullptr);
    EXPECT_EQ(w.next(list), nullptr);
  }
  std::string text = log();
  EXPECT_NE(text.find("FUNC:Error:post->count == 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("FUNC:Error: error 2"), std::string::npos) << text;
  ini->CloseConfig(no_sections);
  ini->CloseConfig(no_keys);
}

TEST_F(cfgini_test, null_arguments_fail_and_counts_start_at_zero) {
  root_file file("n.ini", "[A]\nk=v\n");
  cfgini_config *config = open(file);
  int count = 9;
  char value[CFGINI_TEXT_MAX];
  EXPECT_NE(ini->GetSectionCount(nullptr, &count), 0);
  EXPECT_EQ(count, 0);
  count = 9;
  EXPECT_NE(ini->GetSectionKeyCount(config, nullptr, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_NE(ini->GetSectionCount(config, nullptr), 0);
  EXPECT_NE(ini->GetKeyString(config, "A", nullptr, value), 0);
  EXPECT_NE(ini->SetKeyString(config, "A", "k", nullptr, 1), 0);
  EXPECT_NE(ini->DeleteKey(config, "A", nullptr), 0);
  EXPECT_NE(ini->AddSection(nullptr, "A"), 0);
  EXPECT_EQ(ini->GetNextSection(config, nullptr, value), nullptr);
  // Argument checks name the source file and the line.
  EXPECT_NE(log().find("Err: "), std::string::npos);
  ini->CloseConfig(config);
}

TEST_F(cfgini_test, lists_that_do_not_fit_their_buffers_show_a_box_and_fail) {
  // Section names of 250 characters: 1100 of them fill more than the 260000-byte buffer.
  std::string text;
  for (int i = 0; i < 1100; ++i) {
    std::string name = std::to_string(i);
    text += "[" + name + std::string(250 - name.size(), 's') + "]\n";
  }
  // And one section whose lines fill more than the 520000-byte buffer.
  text += "[big]\n";
  for (int i = 0; i < 2100; ++i) text += "k" + std::to_string(i) + "=" + std::string(250, 'v') + "\n";
  root_file file("huge.ini", text);
  cfgini_config *config = open(file);
  int count = 5;
  EXPECT_NE(ini->GetSectionCount(config, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ini->GetFirstSection(config), nullptr);
  EXPECT_NE(ini->GetSectionKeyCount(config, "big", &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ini->GetSectionFirstKey(config, "big"), nullptr);
  std::string boxes = messagebox_log();
  size_t first = boxes.find("long sec name !");
  ASSERT_NE(first, std::string::npos) << boxes;
  EXPECT_NE(boxes.find("long sec name !", first + 1), std::string::npos);
  EXPECT_NE(boxes.find("long key name !"), std::string::npos);
  ini->CloseConfig(config);
}

TEST_F(cfgini_test, a_name_too_long_for_the_callers_buffer_fails_the_list) {
  root_file file("names.ini", "[" + std::string(300, 'n') + "]\nk=v\n[ok]\n" + std::string(300, 'k') + "=v\n");
  cfgini_config *config = open(file);
  int count = 0;
  EXPECT_EQ(ini->GetSectionCount(config, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ini->GetFirstSection(config), nullptr);
  EXPECT_EQ(ini->GetSectionFirstKey(config, "ok"), nullptr);
  ini->CloseConfig(config);
}

}  // namespace
