// Names of kernel objects: the W functions count a name's UTF-16 units, up to MAX_PATH with the
// namespace, whatever its UTF-8 form takes; the A functions count the bytes they are given.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

constexpr DWORD filename_exceeds_range = 206;  // ERROR_FILENAME_EXCED_RANGE

std::u16string repeated(const std::u16string &text, size_t times) {
  std::u16string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

HANDLE create_mutex(const char16_t *name) { return CreateMutexW(nullptr, FALSE, name); }
HANDLE create_section(const char16_t *name) {
  return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name);
}
HANDLE open_section(const char16_t *name) { return OpenFileMappingW(FILE_MAP_READ, FALSE, name); }

TEST(named_objects, wide_names_count_utf16_units_up_to_max_path) {
  const std::u16string cjk = u"\u540D";         // one unit, three bytes in UTF-8
  const std::u16string astral = u"\U00020000";  // outside the BMP: two units, four bytes in UTF-8
  const struct {
    const char *what;
    std::u16string name;
    bool allowed;
  } names[] = {
      {"100 CJK characters", repeated(cjk, 100), true},
      {"MAX_PATH CJK characters", repeated(cjk, MAX_PATH), true},
      {"MAX_PATH units with the namespace", u"Local\\" + repeated(cjk, MAX_PATH - 6), true},
      {"MAX_PATH units of surrogate pairs", repeated(astral, MAX_PATH / 2), true},
      {"one CJK character over MAX_PATH", repeated(cjk, MAX_PATH + 1), false},
      {"one unit over MAX_PATH with the namespace", u"Global\\" + repeated(cjk, MAX_PATH - 6), false},
      {"surrogate pairs and one unit over MAX_PATH", repeated(astral, MAX_PATH / 2) + u"x", false},
  };
  const struct {
    const char *what;
    HANDLE (*create)(const char16_t *name);
    HANDLE (*open)(const char16_t *name);  // the W function that opens an existing one, if any
  } kinds[] = {{"CreateMutexW", create_mutex, nullptr}, {"CreateFileMappingW", create_section, open_section}};
  for (const auto &kind : kinds) {
    for (const auto &c : names) {
      SCOPED_TRACE(std::string(kind.what) + ", " + c.what);
      HANDLE first = kind.create(c.name.c_str());
      if (!c.allowed) {
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(GetLastError(), filename_exceeds_range);
        if (first) CloseHandle(first);
        if (kind.open) {
          EXPECT_EQ(kind.open(c.name.c_str()), nullptr);
          EXPECT_EQ(GetLastError(), filename_exceeds_range);
        }
        continue;
      }
      const DWORD created = GetLastError();
      EXPECT_NE(first, nullptr) << "refused with error " << created;
      if (!first) continue;
      EXPECT_EQ(created, static_cast<DWORD>(ERROR_SUCCESS));
      HANDLE second = kind.create(c.name.c_str());
      EXPECT_NE(second, nullptr) << GetLastError();
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
      HANDLE opened = kind.open ? kind.open(c.name.c_str()) : nullptr;
      if (kind.open) {
        EXPECT_NE(opened, nullptr) << GetLastError();
      }
      // A name that differs only in its last character (its last unit) is another object.
      std::u16string sibling = c.name;
      ++sibling.back();
      HANDLE other = kind.create(sibling.c_str());
      EXPECT_NE(other, nullptr) << GetLastError();
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
      for (HANDLE h : {first, second, opened, other})
        if (h) CloseHandle(h);
    }
  }
}

// The A functions keep counting bytes; bytes that are the UTF-8 of a W name name its object.
TEST(named_objects, ansi_names_count_bytes_and_their_utf8_meets_the_wide_name) {
  auto utf8_cjk = [](size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += "\xE5\x90\x8D";  // U+540D
    return out;
  };
  const std::u16string wide(80, u'\u540D');  // 80 units, 240 bytes
  HANDLE mutex_w = CreateMutexW(nullptr, FALSE, wide.c_str());
  ASSERT_NE(mutex_w, nullptr) << GetLastError();
  HANDLE mutex_a = CreateMutexA(nullptr, FALSE, utf8_cjk(80).c_str());
  EXPECT_NE(mutex_a, nullptr) << GetLastError();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE section_w = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, wide.c_str());
  ASSERT_NE(section_w, nullptr) << GetLastError();
  HANDLE section_a = OpenFileMappingA(FILE_MAP_READ, FALSE, utf8_cjk(80).c_str());
  EXPECT_NE(section_a, nullptr) << GetLastError();
  for (HANDLE h : {mutex_w, mutex_a, section_w, section_a})
    if (h) CloseHandle(h);

  // 100 CJK characters in UTF-8 are 300 bytes: too long for an A name.
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, utf8_cjk(100).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), filename_exceeds_range);
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, utf8_cjk(100).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), filename_exceeds_range);
}

}  // namespace
