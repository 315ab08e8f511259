// Private profile (INI file) functions: reading, lists and short buffers, numbers, writing.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Files in a folder of this name sit on a volume that keeps their times in whole seconds and, as
// FAT does, one time for a change of any kind: a change within the second of the last one leaves
// the file's status as it was. This program's stat, found ahead of the C library's by compat's
// calls too, shows such files so (the time a test sets with utimensat, cut to the second, in
// place of the host's change time); every other file keeps the status the C library gives.
constexpr const char *whole_second_volume = "whole-second-volume";

extern "C" int stat(const char *__restrict path, struct stat *__restrict status) noexcept {
  using stat_call = int (*)(const char *, struct stat *);
  static const stat_call next = reinterpret_cast<stat_call>(dlsym(RTLD_NEXT, "stat"));
  const int result = next(path, status);
  if (result == 0 && strstr(path, whole_second_volume)) {
    status->st_mtim.tv_nsec = 0;
    status->st_ctim = status->st_mtim;
  }
  return result;
}

namespace {

// A file under this test's fresh root, named in the platform's form ("Z:\...").
struct ini_file {
  std::string host;
  std::string platform;
  explicit ini_file(const std::string &content, const char *name = "test.ini") {
    host = std::string(compat_root()) + "/" + name;
    platform = compat::platform_path(host);
    if (!content.empty() || name[0] != '-') {
      std::ofstream out(host, std::ios::binary);
      out << content;
    }
  }
  const char *path() const { return platform.c_str(); }
  std::string read() const {
    std::ifstream in(host, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

std::string get(const ini_file &f, const char *section, const char *key, const char *def = "<none>") {
  char buffer[260];
  DWORD n = GetPrivateProfileStringA(section, key, def, buffer, sizeof buffer, f.path());
  EXPECT_EQ(n, strlen(buffer));
  return buffer;
}

// Splits a NUL-separated list of the given returned length.
std::vector<std::string> split(const char *buffer, DWORD length) {
  std::vector<std::string> out;
  for (DWORD i = 0; i < length;) {
    out.emplace_back(buffer + i);
    i += static_cast<DWORD>(out.back().size()) + 1;
  }
  return out;
}

const char *sample =
    "; leading comment\r\n"
    "[General]\r\n"
    "  Name =  Velk Camera  \r\n"
    "quoted=\"  spaced  \"\r\n"
    "single='x'\r\n"
    "half=\"open\r\n"
    "; inner comment=yes\r\n"
    "empty=\r\n"
    "novalue\r\n"
    "name=second\r\n"
    "\r\n"
    "[ Other ]\n"
    "key=a=b\n"
    "[general]\n"
    "name=duplicate\n"
    "late=1\n";

TEST(private_profile, values_are_found_trimmed_and_unquoted_without_regard_to_case) {
  ini_file f(sample);
  struct {
    const char *section, *key, *expected;
  } cases[] = {
      {"General", "Name", "Velk Camera"},   // blanks around key and value dropped
      {"GENERAL", "name", "Velk Camera"},   // case-insensitive, first key of a name wins
      {"general", "quoted", "  spaced  "},  // matching quotes removed, inner blanks kept
      {"General", "single", "x"},
      {"General", "half", "\"open"},  // unmatched quote stays
      {"General", "empty", ""},
      {"General", "novalue", ""},     // a line without '=' is a key without value
      {"other", "key", "a=b"},        // "[ Other ]" trimmed; value split at the first '='
      {"General", "late", "<none>"},  // only the first section of a name is read
      {"General", "; inner comment", "<none>"},
      {"General", "missing", "<none>"},
      {"Missing", "name", "<none>"},
  };
  for (const auto &c : cases) EXPECT_EQ(get(f, c.section, c.key), c.expected) << c.section << "/" << c.key;
}

// The parsed file is kept between calls; every call still sees the file as it is now: changed in
// place with the same size at once (the file's times may not move) and after its times settled,
// replaced by another file, removed.
TEST(private_profile, every_read_sees_the_file_as_it_is_now) {
  ini_file f("[s]\r\nk=1\r\n");
  auto rewrite = [&](const char *content) { std::ofstream(f.host, std::ios::binary) << content; };
  EXPECT_EQ(get(f, "s", "k"), "1");
  rewrite("[s]\r\nk=2\r\n");
  EXPECT_EQ(get(f, "s", "k"), "2");
  // Until the last change is well behind the file system's clock.
  auto settled = [&] {
    struct stat status {};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    auto ns = [](const timespec &t) { return t.tv_sec * 1000000000LL + t.tv_nsec; };
    return stat(f.host.c_str(), &status) == 0 && ns(now) - ns(status.st_ctim) > 500000000LL;
  };
  for (int i = 0; i < 1000 && !settled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(settled());
  EXPECT_EQ(get(f, "s", "k"), "2");
  rewrite("[s]\r\nk=3\r\n");
  EXPECT_EQ(get(f, "s", "k"), "3");
  const std::string other = f.host + ".new";
  std::ofstream(other, std::ios::binary) << "[s]\r\nk=4\r\n";
  ASSERT_EQ(rename(other.c_str(), f.host.c_str()), 0);
  EXPECT_EQ(get(f, "s", "k"), "4");
  ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "5", f.path()));
  EXPECT_EQ(get(f, "s", "k"), "5");
  remove(f.host.c_str());
  EXPECT_EQ(get(f, "s", "k"), "<none>");
}

std::int64_t real_time_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// On a volume whose times count whole seconds, a change of the same size in the second of the
// last one keeps the file's status: each read, by each of the calls, still sees the change. The
// file's time is set explicitly to a whole second a little behind the clock, and set back to it
// after the change, as such a volume leaves it.
TEST(private_profile, a_change_in_the_second_of_the_last_one_is_seen) {
  ASSERT_EQ(mkdir((std::string(compat_root()) + "/" + whole_second_volume).c_str(), 0700), 0);
  using reader = std::string (*)(const ini_file &);
  const struct {
    const char *what;
    const char *before, *after;  // the file's bytes, both of one size
    reader read;
    const char *seen_before, *seen_after;
  } cases[] = {
      {"a value", "[s]\r\nk=1\r\n", "[s]\r\nk=2\r\n", [](const ini_file &f) { return get(f, "s", "k"); }, "1", "2"},
      {"a number", "[s]\r\nn=0x10\r\n", "[s]\r\nn=0x20\r\n",
       [](const ini_file &f) { return std::to_string(GetPrivateProfileIntA("s", "n", 0, f.path())); }, "16", "32"},
      {"a key's name", "[s]\r\nk=1\r\n", "[s]\r\nj=1\r\n",
       [](const ini_file &f) {
         char buffer[64];
         return split(buffer, GetPrivateProfileSectionA("s", buffer, sizeof buffer, f.path())).at(0);
       },
       "k=1", "j=1"},
      {"a section's name", "[s]\r\nk=1\r\n", "[t]\r\nk=1\r\n",
       [](const ini_file &f) {
         char buffer[64];
         return split(buffer, GetPrivateProfileSectionNamesA(buffer, sizeof buffer, f.path())).at(0);
       },
       "s", "t"},
  };
  const std::int64_t second = 1000000000;
  int file_number = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(strlen(c.before), strlen(c.after));
    // A read that starts two seconds or more after the file's time proves nothing: a change
    // that late would fall in another second. A machine too busy for that tries again.
    bool conclusive = false;
    for (int attempt = 0; attempt < 20 && !conclusive; ++attempt) {
      ini_file f("", (std::string(whole_second_volume) + "/" + std::to_string(++file_number) + ".ini").c_str());
      // A whole second at least 0.2 s behind the clock: to a clock of finer steps, a change that
      // long ago looks settled.
      const std::int64_t stamp = (real_time_ns() - second / 5) / second * second;
      const timespec times[2] = {{stamp / second, 0}, {stamp / second, 0}};
      auto write_stamped = [&](const char *content) {
        std::ofstream(f.host, std::ios::binary) << content;
        ASSERT_EQ(utimensat(AT_FDCWD, f.host.c_str(), times, 0), 0);
      };
      write_stamped(c.before);
      EXPECT_EQ(c.read(f), c.seen_before);
      write_stamped(c.after);
      const std::string seen = c.read(f);
      conclusive = real_time_ns() - stamp < 2 * second;
      if (conclusive) {
        EXPECT_EQ(seen, c.seen_after);
      }
    }
    EXPECT_TRUE(conclusive) << "no read within two seconds of the file's time";
  }
}

TEST(private_profile, missing_file_or_key_gives_the_default_without_trailing_blanks) {
  ini_file missing("", "-absent.ini");
  EXPECT_EQ(get(missing, "General", "name", "fallback  "), "fallback");
  EXPECT_EQ(get(missing, "General", "name", nullptr), "");
  char buffer[16] = "x";
  EXPECT_EQ(GetPrivateProfileSectionNamesA(buffer, sizeof buffer, missing.path()), 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(GetPrivateProfileIntA("General", "n", 7, missing.path()), 7u);
}

TEST(private_profile, lists_of_sections_keys_and_lines) {
  ini_file f(sample);
  char buffer[512];
  DWORD n = GetPrivateProfileSectionNamesA(buffer, sizeof buffer, f.path());
  EXPECT_EQ(split(buffer, n), (std::vector<std::string>{"General", "Other", "general"}));
  EXPECT_EQ(buffer[n], '\0');
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "d", buffer, sizeof buffer, f.path()), n);

  n = GetPrivateProfileStringA("general", nullptr, "d", buffer, sizeof buffer, f.path());
  EXPECT_EQ(split(buffer, n),
            (std::vector<std::string>{"Name", "quoted", "single", "half", "empty", "novalue", "name"}));

  n = GetPrivateProfileSectionA("GENERAL", buffer, sizeof buffer, f.path());
  EXPECT_EQ(split(buffer, n), (std::vector<std::string>{"Name=Velk Camera", "quoted=\"  spaced  \"", "single='x'",
                                                        "half=\"open", "empty=", "novalue", "name=second"}));
  EXPECT_EQ(GetPrivateProfileSectionA("absent", buffer, sizeof buffer, f.path()), 0u);
  EXPECT_EQ(buffer[0], '\0');
}

TEST(private_profile, short_buffers_cut_and_report_as_the_platform_does) {
  ini_file f("[AA]\nk=abcdef\n[BBB]\n[C]\n");
  // Names "AA\0BBB\0C\0\0" need 10 bytes.
  struct {
    DWORD size;
    DWORD result;
    std::string bytes;
  } lists[] = {
      {10, 9, std::string("AA\0BBB\0C\0\0", 10)},
      {9, 7, std::string("AA\0BBB\0\0\0", 9)},  // "C" does not fit with the final NUL
      {6, 4, std::string("AA\0B\0\0", 6)},      // the cut text keeps what fits
      {2, 0, std::string("\0\0", 2)},
  };
  for (const auto &c : lists) {
    std::string buffer(c.size, 'x');
    EXPECT_EQ(GetPrivateProfileSectionNamesA(buffer.data(), c.size, f.path()), c.result) << c.size;
    EXPECT_EQ(buffer, c.bytes) << c.size;
  }
  struct {
    DWORD size;
    DWORD result;
    const char *text;
  } values[] = {
      {7, 6, "abcdef"},
      {6, 5, "abcde"},
      {1, 0, ""},
  };
  for (const auto &c : values) {
    char buffer[8] = "zzzzzzz";
    EXPECT_EQ(GetPrivateProfileStringA("aa", "k", "", buffer, c.size, f.path()), c.result) << c.size;
    EXPECT_STREQ(buffer, c.text);
  }
}

TEST(private_profile, every_buffer_size_gets_the_list_cut_and_ended_by_two_nuls) {
  // A list that fits is its texts, each NUL-ended, and one more NUL; the result counts all but that
  // last NUL. One that does not fit keeps what fits of its texts in size - 2 characters, then two
  // NULs, and the result is size - 2. Nothing is written past the buffer.
  ini_file f("[a]\nk=1\n[b]\n");
  using list_call = DWORD (*)(const ini_file &, char *, DWORD);
  struct row {
    DWORD size;
    DWORD result;
    std::string bytes;  // the buffer afterwards; 'x' is a byte left as it was
  };
  struct form {
    const char *name;
    list_call call;
    std::vector<row> rows;  // every size from 0 to one past the whole list
  };
  const std::vector<form> forms = {
      {"section names",
       [](const ini_file &file, char *buffer, DWORD size) {
         return GetPrivateProfileSectionNamesA(buffer, size, file.path());
       },
       {{0, 0, "xxxxxxx"},
        {1, 0, std::string("\0xxxxxx", 7)},
        {2, 0, std::string("\0\0xxxxx", 7)},
        {3, 1, std::string("a\0\0xxxx", 7)},
        {4, 2, std::string("a\0\0\0xxx", 7)},
        {5, 4, std::string("a\0b\0\0xx", 7)},
        {6, 4, std::string("a\0b\0\0xx", 7)}}},
      {"section names, no section given",
       [](const ini_file &file, char *buffer, DWORD size) {
         return GetPrivateProfileStringA(nullptr, nullptr, "d", buffer, size, file.path());
       },
       {{0, 0, "xxxxxxx"},
        {1, 0, std::string("\0xxxxxx", 7)},
        {2, 0, std::string("\0\0xxxxx", 7)},
        {3, 1, std::string("a\0\0xxxx", 7)},
        {4, 2, std::string("a\0\0\0xxx", 7)},
        {5, 4, std::string("a\0b\0\0xx", 7)},
        {6, 4, std::string("a\0b\0\0xx", 7)}}},
      {"key names",
       [](const ini_file &file, char *buffer, DWORD size) {
         return GetPrivateProfileStringA("a", nullptr, "d", buffer, size, file.path());
       },
       {{0, 0, "xxxxxxx"},
        {1, 0, std::string("\0xxxxxx", 7)},
        {2, 0, std::string("\0\0xxxxx", 7)},
        {3, 2, std::string("k\0\0xxxx", 7)},
        {4, 2, std::string("k\0\0xxxx", 7)}}},
      {"section lines",
       [](const ini_file &file, char *buffer, DWORD size) {
         return GetPrivateProfileSectionA("a", buffer, size, file.path());
       },
       {{0, 0, "xxxxxxx"},
        {1, 0, std::string("\0xxxxxx", 7)},
        {2, 0, std::string("\0\0xxxxx", 7)},
        {3, 1, std::string("k\0\0xxxx", 7)},
        {4, 2, std::string("k=\0\0xxx", 7)},
        {5, 4, std::string("k=1\0\0xx", 7)},
        {6, 4, std::string("k=1\0\0xx", 7)}}},
  };
  for (const form &each : forms) {
    for (const row &r : each.rows) {
      std::string buffer(7, 'x');
      EXPECT_EQ(each.call(f, buffer.data(), r.size), r.result) << each.name << ", size " << r.size;
      EXPECT_EQ(buffer, r.bytes) << each.name << ", size " << r.size;
    }
  }
}

TEST(private_profile, numbers) {
  ini_file f(
      "[n]\ndec=42\nneg= -5\nhex=0x1F\nHEX=0X10\ntail=12ab\nword=abc\nempty=\nbig=4294967297\n"
      "oct=0o17\nbin=0b101\nlead=010\n");
  struct {
    const char *key;
    UINT expected;
  } cases[] = {
      {"dec", 42},     {"neg", static_cast<UINT>(-5)},
      {"hex", 31},     {"tail", 12},
      {"word", 0},     {"empty", 99},
      {"missing", 99}, {"big", 1},
      {"oct", 15},     {"bin", 5},
      {"lead", 10},
  };
  for (const auto &c : cases) EXPECT_EQ(GetPrivateProfileIntA("N", c.key, 99, f.path()), c.expected) << c.key;
  EXPECT_EQ(GetPrivateProfileIntA("n", "missing", static_cast<INT>(0xF0000000), f.path()), 0xF0000000u);
}

TEST(private_profile, writing_creates_updates_and_deletes) {
  ini_file f("", "-new.ini");
  // The file and the section are created on the first write.
  ASSERT_TRUE(WritePrivateProfileStringA("First", "a", "1", f.path()));
  ASSERT_TRUE(WritePrivateProfileStringA("Second", "b", "2", f.path()));
  ASSERT_TRUE(WritePrivateProfileStringA("first", "c", "3", f.path()));
  ASSERT_TRUE(WritePrivateProfileStringA("FIRST", "A", "one", f.path()));
  EXPECT_EQ(f.read(), "[First]\r\na=one\r\nc=3\r\n[Second]\r\nb=2\r\n");
  EXPECT_EQ(get(f, "first", "c"), "3");

  ASSERT_TRUE(WritePrivateProfileStringA("First", "a", nullptr, f.path()));
  EXPECT_EQ(get(f, "First", "a"), "<none>");
  EXPECT_EQ(get(f, "First", "c"), "3");
  ASSERT_TRUE(WritePrivateProfileStringA("second", nullptr, nullptr, f.path()));
  char buffer[64];
  DWORD n = GetPrivateProfileSectionNamesA(buffer, sizeof buffer, f.path());
  EXPECT_EQ(split(buffer, n), std::vector<std::string>{"First"});

  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "a", "1", f.path()));
}

TEST(private_profile, writing_keeps_comments_and_the_other_lines) {
  ini_file f("; head\n[s]\n; note\nk=v\n\n[t]\nx=1\n");
  ASSERT_TRUE(WritePrivateProfileStringA("s", "new", "n", f.path()));
  ASSERT_TRUE(WritePrivateProfileStringA("t", "x", "2", f.path()));
  EXPECT_EQ(f.read(), "; head\r\n[s]\r\n; note\r\nk=v\r\nnew=n\r\n\r\n[t]\r\nx=2\r\n");
}

TEST(private_profile, deleting_from_a_missing_file_creates_nothing_and_bad_folders_fail) {
  ini_file f("", "-none.ini");
  EXPECT_TRUE(WritePrivateProfileStringA("s", "k", nullptr, f.path()));
  EXPECT_TRUE(WritePrivateProfileStringA("s", nullptr, nullptr, f.path()));
  EXPECT_EQ(fopen(f.host.c_str(), "rb"), nullptr);
  std::string bad = compat::platform_path(std::string(compat_root()) + "/no/such/folder.ini");
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", bad.c_str()));
}

TEST(private_profile, section_write_replaces_the_whole_section) {
  ini_file f("[s]\na=1\nb=2\n[t]\nc=3\n");
  ASSERT_TRUE(WritePrivateProfileSectionA("S", ";key=string\0", f.path()));
  char buffer[64] = "x";
  // A comment line is kept in the file but is not a key.
  EXPECT_EQ(GetPrivateProfileSectionA("s", buffer, sizeof buffer, f.path()), 0u);
  EXPECT_EQ(get(f, "t", "c"), "3");
  EXPECT_NE(f.read().find("[s]\r\n;key=string\r\n"), std::string::npos);

  ASSERT_TRUE(WritePrivateProfileSectionA("new", "x=1\0 y = 2 \0", f.path()));
  DWORD n = GetPrivateProfileSectionA("new", buffer, sizeof buffer, f.path());
  EXPECT_EQ(split(buffer, n), (std::vector<std::string>{"x=1", "y=2"}));
}

}  // namespace
