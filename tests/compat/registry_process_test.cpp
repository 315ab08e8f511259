// The registry across real processes under one machine root: elevation, visibility of changes
// to other processes at once, and concurrent writers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

const char16_t *const shared_key = u"Software\\Velk\\Shared";
const char16_t *const class_key = u"CLSID\\{8E14549B-DB61-4309-AFA1-3578E927E935}\\InprocServer32";

// UTF-8 -> UTF-16 for the texts the roles pass on their command lines.
std::u16string wide(const std::string &text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = extra ? c & (0x3F >> extra) : c;
    for (int k = 1; k <= extra; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += extra + 1;
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

LONG set_text(HKEY key, const std::u16string &name, const std::u16string &text) {
  return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// The text of a REG_SZ value, or the error as text.
std::u16string get_text(HKEY key, const std::u16string &name) {
  char16_t buffer[256] = {};
  DWORD size = sizeof buffer - sizeof(char16_t), type = 0;
  LONG e = RegQueryValueExW(key, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                            reinterpret_cast<BYTE *>(buffer), &size);
  if (e) return u"error " + wide(std::to_string(e));
  return buffer;
}

int run_elevated(const std::string &role, const std::vector<std::string> &args) {
  setenv("COMPAT_ELEVATED", "1", 1);
  pid_t pid = test_support::spawn_child(role, args);
  unsetenv("COMPAT_ELEVATED");
  return test_support::wait_child(pid);
}

// Writes HKLM\SOFTWARE\Velk "Value" = args[0]; the exit code is the registry's answer.
CHILD_ROLE(write_machine) {
  HKEY key = nullptr;
  LONG e = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Velk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (e) return static_cast<int>(e);
  e = set_text(key, u"Value", wide(args.at(0)));
  RegCloseKey(key);
  return static_cast<int>(e);
}

// Registers a class under the classes root with args[0] as its server path.
CHILD_ROLE(register_class) {
  HKEY key = nullptr;
  LONG e = RegCreateKeyExW(HKEY_CLASSES_ROOT, class_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (e) return static_cast<int>(e);
  e = set_text(key, u"", wide(args.at(0)));
  RegCloseKey(key);
  return static_cast<int>(e);
}

// Exit 0 when the value args[0] holds the text args[1], else 1; in the key args[2] of
// HKEY_CURRENT_USER when given, else in the shared key.
CHILD_ROLE(expect_text) {
  HKEY key = nullptr;
  std::u16string path = args.size() > 2 ? wide(args[2]) : std::u16string(shared_key);
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key)) return 2;
  bool same = get_text(key, wide(args.at(0))) == wide(args.at(1));
  RegCloseKey(key);
  return same ? 0 : 1;
}

// Sets args[0] to the text args[1] in the shared key.
CHILD_ROLE(set_text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, shared_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr)) return 2;
  LONG e = set_text(key, wide(args.at(0)), wide(args.at(1)));
  RegCloseKey(key);
  return static_cast<int>(e);
}

// Writes args[1] values "args[0]-N" = N, each with its own open/set/close as separate callers do.
CHILD_ROLE(write_many) {
  int count = std::stoi(args.at(1));
  for (int i = 0; i < count; ++i) {
    HKEY key = nullptr;
    LONG e = RegCreateKeyExW(HKEY_CURRENT_USER, shared_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (e) return static_cast<int>(e);
    DWORD value = static_cast<DWORD>(i);
    e = RegSetValueExW(key, wide(args[0] + "-" + std::to_string(i)).c_str(), 0, REG_DWORD,
                       reinterpret_cast<BYTE *>(&value), 4);
    RegCloseKey(key);
    if (e) return static_cast<int>(e);
  }
  return 0;
}

TEST(registry_processes, machine_keys_are_written_only_by_an_elevated_process_and_read_by_all) {
  unsetenv("COMPAT_ELEVATED");
  EXPECT_EQ(test_support::run_child("write_machine", {"plain"}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(run_elevated("write_machine", {"elevated"}), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velk", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(get_text(key, u"Value"), u"elevated");
  EXPECT_EQ(set_text(key, u"Value", u"mine"), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
}

TEST(registry_processes, a_change_reaches_an_open_handle_in_another_process_at_once) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, shared_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(get_text(key, u"Name"), u"error 2");
  for (const char *round : {"first", "second"}) {
    ASSERT_EQ(test_support::run_child("set_text", {"Name", round}), 0);
    EXPECT_EQ(get_text(key, u"Name"), wide(round));
    ASSERT_EQ(set_text(key, u"Reply", wide(round) + u"-reply"), ERROR_SUCCESS);
    EXPECT_EQ(test_support::run_child("expect_text", {"Reply", std::string(round) + "-reply"}), 0);
  }
  RegCloseKey(key);
}

TEST(registry_processes, names_and_texts_of_any_characters_survive_the_trip_through_the_file) {
  struct row {
    const char *key;
    const char *name;
    const char *text;
  };
  const row rows[] = {
      {"Software\\Velk\\Shared", "Z:\\Program Files\\Tarnbolt simple.exe", "$ IgnoreFreeLibrary<dorvat.dll>"},
      {"Software\\Velk\\Shared", "100% = done", "a=b %41 c"},
      {"Software\\Velk\\Shared", "line\nbreak\tand tab", "two\nlines"},
      {"Software\\Velk\\Key with spaces = and %", "", "default of an odd key"},
      {"Software\\Velk\\\xE5\x90\x8D\xE5\xAD\x97", "\xE5\x90\x8D\xE5\xAD\x97",
       "\xE7\x9B\xB8\xE7\xAD\x89 \xF0\x9F\x93\xB7"},
  };
  for (const row &r : rows) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide(r.key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(set_text(key, wide(r.name), wide(r.text)), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  for (const row &r : rows) EXPECT_EQ(test_support::run_child("expect_text", {r.name, r.text, r.key}), 0) << r.name;
  EXPECT_EQ(test_support::run_child("expect_text", {"Z:\\Program Files\\Tarnbolt simple.exe", "other"}), 1);
}

TEST(registry_processes, concurrent_writers_keep_every_change) {
  constexpr int writers = 4, per_writer = 30;
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w)
    children.push_back(test_support::spawn_child("write_many", {"w" + std::to_string(w), std::to_string(per_writer)}));
  // This process writes at the same time.
  for (int i = 0; i < per_writer; ++i) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, shared_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD value = static_cast<DWORD>(i);
    ASSERT_EQ(RegSetValueExW(key, wide("main-" + std::to_string(i)).c_str(), 0, REG_DWORD,
                             reinterpret_cast<BYTE *>(&value), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  for (pid_t pid : children) EXPECT_EQ(test_support::wait_child(pid), 0);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, shared_key, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, static_cast<DWORD>((writers + 1) * per_writer));
  for (const std::string &writer : {std::string("w0"), std::string("w3"), std::string("main")}) {
    for (int i : {0, per_writer - 1}) {
      DWORD value = 99, size = 4;
      EXPECT_EQ(RegQueryValueExW(key, wide(writer + "-" + std::to_string(i)).c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE *>(&value), &size),
                ERROR_SUCCESS);
      EXPECT_EQ(value, static_cast<DWORD>(i));
    }
  }
  RegCloseKey(key);
}

TEST(registry_processes, an_elevated_class_registration_is_the_machines_and_a_users_own_one_wins) {
  unsetenv("COMPAT_ELEVATED");
  ASSERT_EQ(run_elevated("register_class", {"Z:\\machine\\Lensveil64.dll"}), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(u"SOFTWARE\\Classes\\") + class_key).c_str(), 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  EXPECT_EQ(get_text(key, u""), u"Z:\\machine\\Lensveil64.dll");
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, class_key, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(get_text(key, u""), u"Z:\\machine\\Lensveil64.dll");
  RegCloseKey(key);
  // Only the machine holds it, so a process without elevation cannot remove it.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, class_key), ERROR_ACCESS_DENIED);

  // The same registration without elevation goes to the user's classes and shadows the machine's.
  ASSERT_EQ(test_support::run_child("register_class", {"Z:\\user\\Lensveil64.dll"}), 0);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, class_key, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(get_text(key, u""), u"Z:\\user\\Lensveil64.dll");
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(u"SOFTWARE\\Classes\\") + class_key).c_str(), 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  EXPECT_EQ(get_text(key, u""), u"Z:\\machine\\Lensveil64.dll");
  RegCloseKey(key);
  // Deleting through the classes root removes the user's copy first; the machine's shows again.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, class_key), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, class_key, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(get_text(key, u""), u"Z:\\machine\\Lensveil64.dll");
  RegCloseKey(key);
}

}  // namespace
