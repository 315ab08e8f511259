// The machine's code pages and the conversions between them and UTF-16.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Every test starts on a machine with the default code page and leaves it so.
class code_pages : public testing::Test {
 protected:
  // COMPAT_ACP belongs to the whole process and a change takes effect at the next call, so a
  // setting left behind would alter later tests.
  void SetUp() override { unsetenv("COMPAT_ACP"); }
  void TearDown() override { unsetenv("COMPAT_ACP"); }
};

// The first call, without a buffer, measures, and the second must fill exactly that many units. A
// failed measurement gives n = 0 and so an empty result, which leaves it to the caller's
// comparison to notice. An empty input ends the same way, because a length of 0 is refused.
std::u16string to_wide(UINT code_page, const std::string &bytes) {
  int n = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  EXPECT_EQ(MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
  return out;
}

// Measures and then converts, like to_wide, with the default character and the flag passed to both
// calls. For CP_UTF8 both must stay null, since the conversion refuses them there.
std::string to_bytes(UINT code_page, const std::u16string &text, BOOL *used_default = nullptr,
                     const char *default_char = nullptr) {
  int n = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, default_char,
                              used_default);
  std::string out(static_cast<size_t>(n), '\0');
  EXPECT_EQ(WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n, default_char,
                                used_default),
            n);
  return out;
}

TEST_F(code_pages, machine_code_page_follows_the_environment) {
  struct row {
    const char *setting;  // nullptr: not set
    UINT acp, oemcp;
  };
  // Of these settings only 936 changes the machine, and then the ANSI and OEM pages are the same.
  // 65001 and an empty value fall back to 1252 and 437, as if nothing were set.
  const row rows[] = {
      {nullptr, 1252, 437}, {"936", 936, 936}, {"1252", 1252, 437}, {"65001", 1252, 437}, {"", 1252, 437}};
  for (const row &r : rows) {
    if (r.setting)
      setenv("COMPAT_ACP", r.setting, 1);
    else
      unsetenv("COMPAT_ACP");
    EXPECT_EQ(GetACP(), r.acp) << (r.setting ? r.setting : "unset");
    EXPECT_EQ(GetOEMCP(), r.oemcp) << (r.setting ? r.setting : "unset");
  }
}

TEST_F(code_pages, characters_and_their_bytes) {
  struct row {
    UINT code_page;
    std::u16string text;
    std::string bytes;
  };
  // The same character can have different bytes: U+00E9 is 0xE9 in 1252 but 0x82 in 437. Code page
  // 936 uses two bytes for each Chinese character yet a single 0x80 for the euro sign. In the
  // UTF-8 row one surrogate pair becomes four bytes.
  const row rows[] = {
      {936, u"中文", "\xD6\xD0\xCE\xC4"},
      {936, u"升级失败，请重试", "\xC9\xFD\xBC\xB6\xCA\xA7\xB0\xDC\xA3\xAC\xC7\xEB\xD6\xD8\xCA\xD4"},
      {936, u"[300] \u20AC", "[300] \x80"},
      {1252, u"caf\u00E9 \u20AC \u0178", "caf\xE9 \x80 \x9F"},
      {1252, u"\u0081\u008D", "\x81\x8D"},  // bytes 1252 leaves undefined keep their value
      {437, u"\u00E9", "\x82"},
      {CP_UTF8, u"\U0001F600\u4E2D", "\xF0\x9F\x98\x80\xE4\xB8\xAD"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(to_wide(r.code_page, r.bytes), r.text) << r.code_page << " " << r.bytes;
    // Starts as TRUE, so finding FALSE afterwards shows that the conversion cleared it.
    BOOL used = TRUE;
    EXPECT_EQ(to_bytes(r.code_page, r.text, r.code_page == CP_UTF8 ? nullptr : &used), r.bytes) << r.code_page;
    if (r.code_page != CP_UTF8) {
      EXPECT_FALSE(used) << r.code_page << " " << r.bytes;
    }
  }
}

TEST_F(code_pages, ansi_and_oem_follow_the_machine) {
  const std::string chinese = "\xD6\xD0\xCE\xC4";
  BOOL used = FALSE;
  // The default machine uses 1252, which has neither character, so each becomes one question mark
  // and the flag is set.
  EXPECT_EQ(to_bytes(CP_ACP, u"中文", &used), "??");
  EXPECT_TRUE(used);
  EXPECT_EQ(to_wide(CP_OEMCP, "\x82"), u"\u00E9");

  setenv("COMPAT_ACP", "936", 1);
  EXPECT_EQ(to_bytes(CP_ACP, u"中文", &used), chinese);
  // The flag was still TRUE from the first conversion, so this also checks that a lossless one
  // resets it.
  EXPECT_FALSE(used);
  EXPECT_EQ(to_wide(CP_ACP, chinese), u"中文");
  EXPECT_EQ(to_wide(CP_OEMCP, chinese), u"中文");
  EXPECT_EQ(to_wide(CP_THREAD_ACP, chinese), u"中文");
}

TEST_F(code_pages, every_1252_byte_survives_a_round_trip) {
  std::string all;
  // Starts at 1, leaving out the zero byte. The bytes that 1252 leaves undefined are included and
  // must come back too.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::u16string wide = to_wide(1252, all);
  // In a single-byte code page each byte gives one UTF-16 unit, so the sizes match.
  EXPECT_EQ(wide.size(), all.size());
  EXPECT_EQ(to_bytes(1252, wide), all);
}

TEST_F(code_pages, sizes_follow_the_platform) {
  struct row {
    const char *name;
    // Every call gets both buffers and uses at most one, so one table can cover both directions.
    std::function<int(char16_t *wide, char *narrow)> call;
    int result;
    DWORD error;
  };
  // A length of -1 includes the terminator: "abc" needs 4 units, and two double-byte characters
  // need 2 * 2 + 1 = 5 bytes. With an explicit length the terminator is left out, giving 3 and 4.
  // A buffer one element short returns 0, not a partial count.
  const row rows[] = {
      {"measure with terminator",
       [](char16_t *, char *) { return MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0); }, 4, 0},
      {"measure without", [](char16_t *, char *) { return MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 0); }, 3, 0},
      {"exact with terminator", [](char16_t *w, char *) { return MultiByteToWideChar(1252, 0, "abc", -1, w, 4); }, 4,
       0},
      {"exact without", [](char16_t *w, char *) { return MultiByteToWideChar(1252, 0, "abc", 3, w, 3); }, 3, 0},
      {"short for terminator", [](char16_t *w, char *) { return MultiByteToWideChar(1252, 0, "abc", -1, w, 3); }, 0,
       ERROR_INSUFFICIENT_BUFFER},
      {"short", [](char16_t *w, char *) { return MultiByteToWideChar(1252, 0, "abc", 3, w, 2); }, 0,
       ERROR_INSUFFICIENT_BUFFER},
      {"double bytes measured",
       [](char16_t *, char *) { return WideCharToMultiByte(936, 0, u"中文", -1, nullptr, 0, nullptr, nullptr); }, 5, 0},
      {"double bytes exact",
       [](char16_t *, char *n) { return WideCharToMultiByte(936, 0, u"中文", -1, n, 5, nullptr, nullptr); }, 5, 0},
      {"double bytes short",
       [](char16_t *, char *n) { return WideCharToMultiByte(936, 0, u"中文", -1, n, 4, nullptr, nullptr); }, 0,
       ERROR_INSUFFICIENT_BUFFER},
      {"double bytes without terminator",
       [](char16_t *, char *n) { return WideCharToMultiByte(936, 0, u"中文", 2, n, 4, nullptr, nullptr); }, 4, 0},
  };
  for (const row &r : rows) {
    char16_t wide[8];
    char narrow[8];
    // '#' marks elements that were never written. The checks below use it to see which buffer a
    // row filled, if any, and whether anything was written after the counted characters.
    std::fill(std::begin(wide), std::end(wide), u'#');
    std::fill(std::begin(narrow), std::end(narrow), '#');
    // The expected error 0 means that a successful call leaves the last error alone, so it must be
    // cleared first.
    SetLastError(0);
    int result = r.call(wide, narrow);
    EXPECT_EQ(result, r.result) << r.name;
    EXPECT_EQ(GetLastError(), r.error) << r.name;
    // After a failure the buffers may hold part of the text, so their contents are not checked.
    if (!result || r.error) continue;
    // A counted source gets no terminator; -1 counts and writes it.
    if (wide[0] != u'#') {
      // The fourth unit decides: a result of 4 must have put the terminator there, a result of 3
      // must have left the '#'.
      EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"abc") + (result == 4 ? u'\0' : u'#')) << r.name;
    }
    if (narrow[0] != '#') {
      // Four bytes of text, then the fifth is the terminator for a result of 5 and still '#' for
      // 4.
      EXPECT_EQ(std::string(narrow, 5), std::string("\xD6\xD0\xCE\xC4") + (result == 5 ? '\0' : '#')) << r.name;
    }
  }
}

TEST_F(code_pages, invalid_calls_fail_with_the_platform_error) {
  char16_t wide[8];
  char narrow[8];
  BOOL used = FALSE;
  struct row {
    const char *name;
    std::function<int()> call;
    DWORD error;
  };
  // The strict rows fail on broken text: 0xC3 needs a continuation byte and 0x28 is none, 0xD6 at
  // the end lacks its second byte, and 0xD800 is half a surrogate pair. Without the strict flags
  // such text is converted with a replacement, as the next test shows.
  const row rows[] = {
      {"no source", [&] { return MultiByteToWideChar(1252, 0, nullptr, 3, wide, 8); }, ERROR_INVALID_PARAMETER},
      {"empty length", [&] { return MultiByteToWideChar(1252, 0, "a", 0, wide, 8); }, ERROR_INVALID_PARAMETER},
      {"length below -1", [&] { return MultiByteToWideChar(1252, 0, "a", -2, wide, 8); }, ERROR_INVALID_PARAMETER},
      {"negative size", [&] { return MultiByteToWideChar(1252, 0, "a", 1, wide, -1); }, ERROR_INVALID_PARAMETER},
      {"size without buffer", [&] { return MultiByteToWideChar(1252, 0, "a", 1, nullptr, 8); },
       ERROR_INVALID_PARAMETER},
      {"unknown code page", [&] { return MultiByteToWideChar(12345, 0, "a", 1, wide, 8); }, ERROR_INVALID_PARAMETER},
      {"utf-8 with composition flag", [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 8); },
       ERROR_INVALID_FLAGS},
      {"unknown flag", [&] { return MultiByteToWideChar(1252, 0x100, "a", 1, wide, 8); }, ERROR_INVALID_FLAGS},
      {"bad utf-8", [&] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\x28", 2, wide, 8); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"cut gbk", [&] { return MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, "a\xD6", 2, wide, 8); },
       ERROR_NO_UNICODE_TRANSLATION},
      {"wide no source", [&] { return WideCharToMultiByte(936, 0, nullptr, 1, narrow, 8, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"wide empty length", [&] { return WideCharToMultiByte(936, 0, u"a", 0, narrow, 8, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"wide negative size", [&] { return WideCharToMultiByte(936, 0, u"a", 1, narrow, -1, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"wide utf-8 default char", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 8, "?", nullptr); },
       ERROR_INVALID_PARAMETER},
      {"wide utf-8 used flag", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 8, nullptr, &used); },
       ERROR_INVALID_PARAMETER},
      {"wide strict flag off utf-8",
       [&] { return WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, u"a", 1, narrow, 8, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {"wide lone surrogate",
       [&] { return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800", 2, narrow, 8, nullptr, nullptr); },
       ERROR_NO_UNICODE_TRANSLATION},
  };
  for (const row &r : rows) {
    // Cleared so that an error left by the row before cannot pass for this row's.
    SetLastError(0);
    EXPECT_EQ(r.call(), 0) << r.name;
    EXPECT_EQ(GetLastError(), r.error) << r.name;
  }
}

TEST_F(code_pages, what_a_code_page_lacks_becomes_its_default_character) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xFF
  // escape.
  EXPECT_EQ(to_wide(CP_UTF8,
                    "a\xFF"
                    "b"),
            u"a\uFFFDb");
  EXPECT_EQ(to_wide(936, "a\xD6"), u"a?");
  // The surrogate is added as a char16_t because in one literal the b would join its hex escape.
  // It comes out as EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_EQ(to_bytes(CP_UTF8, std::u16string(u"a") + char16_t(0xD800) + u"b"),
            "a\xEF\xBF\xBD"
            "b");

  struct row {
    UINT code_page;
    std::u16string text;
    const char *default_char;
    std::string bytes;
  };
  // A surrogate pair is one character, so U+1F600 gives a single question mark and not two. The
  // 936 row shows that the text after it still converts normally.
  const row rows[] = {
      {1252, u"x\u4E2Dy", nullptr, "x?y"}, {1252, u"x\u4E2Dy", "*", "x*y"},
      {1252, u"\U0001F600", nullptr, "?"}, {936, u"\U0001F600\u4E2D", nullptr, "?\xD6\xD0"},
      {437, u"\u20AC", nullptr, "?"},
  };
  for (const row &r : rows) {
    // Starts as FALSE, so TRUE can only come from the conversion.
    BOOL used = FALSE;
    EXPECT_EQ(to_bytes(r.code_page, r.text, &used, r.default_char), r.bytes) << r.code_page << " " << r.bytes;
    EXPECT_TRUE(used) << r.code_page << " " << r.bytes;
  }
}

}  // namespace
