// Registry within one process: names, value types and sizes, enumeration, deletion rules, the
// classes view and the errors the platform gives.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Opens (creating) a key under HKEY_CURRENT_USER, closed at the end of the scope.
struct user_key {
  HKEY handle = nullptr;
  explicit user_key(const char16_t *path, REGSAM access = KEY_ALL_ACCESS) {
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, access, nullptr, &handle, &disposition),
              ERROR_SUCCESS);
  }
  ~user_key() {
    if (handle) RegCloseKey(handle);
  }
};

std::vector<uint8_t> bytes_of(const void *data, size_t size) {
  auto p = static_cast<const uint8_t *>(data);
  return std::vector<uint8_t>(p, p + size);
}

LONG query_w(HKEY key, const char16_t *name, DWORD *type, std::vector<uint8_t> *data) {
  DWORD size = 0;
  LONG e = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
  if (e) return e;
  data->assign(size, 0xCC);
  e = RegQueryValueExW(key, name, nullptr, type, data->data(), &size);
  data->resize(size);
  return e;
}

std::vector<std::u16string> subkey_names(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD length = 256;
    LONG e = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (e == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(e, ERROR_SUCCESS);
    if (e) break;
    EXPECT_EQ(std::u16string(name).size(), length);
    names.emplace_back(name, length);
  }
  return names;
}

std::vector<std::u16string> value_names(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD length = 256;
    LONG e = RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (e == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(e, ERROR_SUCCESS);
    if (e) break;
    names.emplace_back(name, length);
  }
  return names;
}

TEST(registry_keys, names_ignore_case_and_keep_the_case_they_were_created_with) {
  DWORD disposition = 0;
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Velk\\MixedCase", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &created, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(created, u"ThreadingModel", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), ERROR_SUCCESS);

  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\velk\\MIXEDcase", 0, nullptr, 0, KEY_READ, nullptr, &again,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  DWORD read = 0, size = sizeof read;
  EXPECT_EQ(RegQueryValueExA(again, "threadingmodel", nullptr, nullptr, reinterpret_cast<BYTE *>(&read), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(value_names(again), std::vector<std::u16string>{u"ThreadingModel"});

  HKEY velk = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\VELK", 0, KEY_READ, &velk), ERROR_SUCCESS);
  EXPECT_EQ(subkey_names(velk), std::vector<std::u16string>{u"MixedCase"});
  for (HKEY k : {created, again, velk}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST(registry_values, keep_type_and_bytes_for_every_type) {
  user_key key(u"Software\\Velk\\Types");
  const char16_t text[] = u"Velk Virtual Camera";  // with its terminating zero, as the platform's callers store it
  const char16_t multi[] = u"one\0two\0";
  const uint8_t binary[] = {0x00, 0xFF, 0x10, 0x00, 0x7F};
  const DWORD merit = 0x600000;
  const ULONGLONG big = 0x0102030405060708ull;
  struct row {
    const char16_t *name;
    DWORD type;
    std::vector<uint8_t> data;
  };
  const row rows[] = {
      {u"FriendlyName", REG_SZ, bytes_of(text, sizeof text)},
      {u"Path", REG_EXPAND_SZ, bytes_of(u"%TEMP%\\x", 18)},
      {u"Merit", REG_DWORD, bytes_of(&merit, 4)},
      {u"Blob", REG_BINARY, bytes_of(binary, sizeof binary)},
      {u"List", REG_MULTI_SZ, bytes_of(multi, sizeof multi)},
      {u"Big", REG_QWORD, bytes_of(&big, 8)},
      {u"", REG_SZ, bytes_of(u"default", 16)},
      {u"Empty", REG_BINARY, {}},
  };
  for (const row &r : rows)
    ASSERT_EQ(RegSetValueExW(key.handle, r.name, 0, r.type, r.data.data(), static_cast<DWORD>(r.data.size())),
              ERROR_SUCCESS)
        << r.type;
  for (const row &r : rows) {
    DWORD type = 0;
    std::vector<uint8_t> data;
    ASSERT_EQ(query_w(key.handle, r.name, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, r.type);
    EXPECT_EQ(data, r.data) << r.type;
  }
  // The default value is the one with the empty name, also reached with a null name.
  DWORD type = 0;
  std::vector<uint8_t> data;
  ASSERT_EQ(query_w(key.handle, nullptr, &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, bytes_of(u"default", 16));
  // String sizes count the terminating zero: 2 x 19 + 2 bytes.
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExW(key.handle, u"FriendlyName", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 40u);
  // Overwriting replaces type and data and keeps one value.
  ASSERT_EQ(RegSetValueExW(key.handle, u"merit", 0, REG_SZ, reinterpret_cast<const BYTE *>(u"x"), 4), ERROR_SUCCESS);
  ASSERT_EQ(query_w(key.handle, u"Merit", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value_names(key.handle).size(), std::size(rows));
}

TEST(registry_values, short_buffers_get_more_data_and_the_size_needed) {
  user_key key(u"Software\\Velk\\Sizes");
  const char16_t text[] = u"abcdef";
  ASSERT_EQ(RegSetValueExW(key.handle, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof text),
            ERROR_SUCCESS);
  BYTE buffer[64];
  DWORD size = 6;
  EXPECT_EQ(RegQueryValueExW(key.handle, u"Name", nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 14u);
  size = 14;
  EXPECT_EQ(RegQueryValueExW(key.handle, u"Name", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(buffer)), u"abcdef");
  EXPECT_EQ(RegQueryValueExW(key.handle, u"Name", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
  // Only asking whether it exists, and its type.
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(key.handle, u"Name", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
}

TEST(registry_values, ansi_and_wide_calls_see_the_same_strings) {
  user_key key(u"Software\\Velk\\Ansi");
  // Written by an A call with its zero: stored as UTF-16 with its zero.
  const char narrow_text[] = "C:\\Windows\\INF\\oem12.inf";
  ASSERT_EQ(
      RegSetValueExA(key.handle, "InfPath", 0, REG_SZ, reinterpret_cast<const BYTE *>(narrow_text), sizeof narrow_text),
      ERROR_SUCCESS);
  DWORD type = 0;
  std::vector<uint8_t> data;
  ASSERT_EQ(query_w(key.handle, u"InfPath", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, bytes_of(u"C:\\Windows\\INF\\oem12.inf", 2 * sizeof narrow_text));

  // Written by a W call, read by an A call: converted with the machine's ANSI code page, names
  // included, sizes in bytes of that code page.
  struct row {
    const char *acp;
    const char16_t *wide_name;
    const char16_t *wide_text;
    std::string ansi_name;
    std::string ansi_text;
  };
  const row rows[] = {
      {"1252", u"Caf\u00e9", u"r\u00e9sum\u00e9 \u4e2d", "Caf\xE9", "r\xE9sum\xE9 ?"},  // 1252 has no Chinese
      {"936", u"\u540d\u5b57", u"\u76f8\u7b49 value", "\xC3\xFB\xD7\xD6", "\xCF\xE0\xB5\xC8 value"},
  };
  for (const row &r : rows) {
    setenv("COMPAT_ACP", r.acp, 1);
    std::u16string text = r.wide_text;
    ASSERT_EQ(RegSetValueExW(key.handle, r.wide_name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * 2)),
              ERROR_SUCCESS);
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExA(key.handle, r.ansi_name.c_str(), nullptr, &type, nullptr, &size), ERROR_SUCCESS)
        << r.acp;
    EXPECT_EQ(size, r.ansi_text.size() + 1) << r.acp;
    char buffer[260];
    size = sizeof buffer;
    ASSERT_EQ(
        RegQueryValueExA(key.handle, r.ansi_name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(std::string(buffer), r.ansi_text) << r.acp;
    // And back: an A write is read by the W call as the same characters.
    ASSERT_EQ(RegSetValueExA(key.handle, "Back", 0, REG_SZ, reinterpret_cast<const BYTE *>(r.ansi_name.c_str()),
                             static_cast<DWORD>(r.ansi_name.size() + 1)),
              ERROR_SUCCESS);
    ASSERT_EQ(query_w(key.handle, u"Back", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, bytes_of(r.wide_name, (std::u16string(r.wide_name).size() + 1) * 2)) << r.acp;
  }
  unsetenv("COMPAT_ACP");

  // Binary data is never converted.
  const uint8_t raw[] = {'a', 0, 'b'};
  ASSERT_EQ(RegSetValueExA(key.handle, "Raw", 0, REG_BINARY, raw, sizeof raw), ERROR_SUCCESS);
  ASSERT_EQ(query_w(key.handle, u"Raw", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, bytes_of(raw, sizeof raw));
}

TEST(registry_enumeration, subkeys_by_name_values_in_creation_order_then_no_more_items) {
  user_key key(u"Software\\Velk\\Order");
  for (const char16_t *name : {u"0001", u"b", u"A", u"0000", u"c"}) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key.handle, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
  }
  EXPECT_EQ(subkey_names(key.handle), (std::vector<std::u16string>{u"0000", u"0001", u"A", u"b", u"c"}));
  DWORD zero = 0;
  for (const char16_t *name : {u"zeta", u"Alpha", u"mid"})
    ASSERT_EQ(RegSetValueExW(key.handle, name, 0, REG_DWORD, reinterpret_cast<BYTE *>(&zero), 4), ERROR_SUCCESS);
  EXPECT_EQ(value_names(key.handle), (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));

  // A name buffer without room for the zero: more data, nothing else changes.
  WCHAR name[4];
  DWORD length = 4;
  EXPECT_EQ(RegEnumValueW(key.handle, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  char narrow[8];
  DWORD narrow_length = sizeof narrow;
  BYTE data[4];
  DWORD data_size = sizeof data;
  DWORD type = 0;
  ASSERT_EQ(RegEnumValueA(key.handle, 1, narrow, &narrow_length, nullptr, &type, data, &data_size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(narrow), "Alpha");
  EXPECT_EQ(narrow_length, 5u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(data_size, 4u);
  narrow_length = sizeof narrow;
  EXPECT_EQ(RegEnumKeyExA(key.handle, 5, narrow, &narrow_length, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumValueA(key.handle, 3, narrow, &narrow_length, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
}

TEST(registry_enumeration, query_info_counts_subkeys_values_and_longest_entries) {
  user_key key(u"Software\\Velk\\Info");
  HKEY sub = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key.handle, u"LongerName", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_SUCCESS);
  RegCloseKey(sub);
  ASSERT_EQ(RegCreateKeyExW(key.handle, u"x", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_SUCCESS);
  RegCloseKey(sub);
  ASSERT_EQ(RegSetValueExW(key.handle, u"MatchingDeviceId", 0, REG_SZ,
                           reinterpret_cast<const BYTE *>(u"USB\\VID_6C1D&PID_2018"), 44),
            ERROR_SUCCESS);
  DWORD subkeys = 0, max_subkey = 0, values = 0, max_name = 0, max_data = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key.handle, nullptr, nullptr, nullptr, &subkeys, &max_subkey, nullptr, &values, &max_name,
                             &max_data, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 2u);
  EXPECT_EQ(max_subkey, 10u);
  EXPECT_EQ(values, 1u);
  EXPECT_EQ(max_name, 16u);
  EXPECT_EQ(max_data, 44u);
  // The A call measures what the A calls hand back: the string data in ANSI bytes.
  ASSERT_EQ(RegQueryInfoKeyA(key.handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             &max_data, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(max_data, 22u);
}

TEST(registry_delete, key_with_subkeys_is_refused_and_delete_tree_takes_everything) {
  user_key key(u"Software\\Velk\\Tree\\Leaf\\Deeper");
  HKEY tree = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Velk\\Tree", 0, KEY_ALL_ACCESS, &tree), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(tree, u"Leaf"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(tree, u"Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(tree, "LEAF\\deeper"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(tree, u"Leaf"), ERROR_SUCCESS);
  // The handle to the deleted key no longer reaches anything.
  DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(key.handle, u"v", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), ERROR_KEY_DELETED);

  user_key rebuilt(u"Software\\Velk\\Tree\\A\\B\\C");
  ASSERT_EQ(RegSetValueExW(tree, u"kept?", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(tree, u"a"), ERROR_SUCCESS);
  EXPECT_TRUE(subkey_names(tree).empty());
  EXPECT_EQ(value_names(tree).size(), 1u);
  user_key again(u"Software\\Velk\\Tree\\A\\B");
  EXPECT_EQ(RegDeleteTreeA(tree, nullptr), ERROR_SUCCESS);  // empties the key, which stays
  EXPECT_TRUE(subkey_names(tree).empty());
  EXPECT_TRUE(value_names(tree).empty());
  EXPECT_EQ(RegDeleteTreeW(tree, u"A"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(tree), ERROR_SUCCESS);
}

TEST(registry_delete, values_go_once) {
  user_key key(u"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  const char16_t command[] = u"\"Z:\\opt\\Vistorra.exe\"";
  ASSERT_EQ(
      RegSetValueExW(key.handle, u"VelkClient", 0, REG_SZ, reinterpret_cast<const BYTE *>(command), sizeof command),
      ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key.handle, "velkclient"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key.handle, u"VelkClient"), ERROR_FILE_NOT_FOUND);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key.handle, u"VelkClient", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST(registry_errors, unknown_and_closed_handles_are_invalid) {
  HKEY closed = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Velk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &closed, nullptr),
      ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  int local = 0;
  for (HKEY bad : {closed, reinterpret_cast<HKEY>(&local), static_cast<HKEY>(nullptr)}) {
    HKEY out = nullptr;
    DWORD size = 8, dword = 0, length = 8;
    WCHAR name[8];
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(bad, u"x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCreateKeyExA(bad, "x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExW(bad, u"x", 0, REG_DWORD, reinterpret_cast<BYTE *>(&dword), 4), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(bad, "x", nullptr, nullptr, reinterpret_cast<BYTE *>(&dword), &size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueW(bad, u"x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKeyW(bad, u"x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteTreeW(bad, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumKeyExW(bad, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumValueW(bad, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryInfoKeyA(bad, nullptr, nullptr, nullptr, &dword, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_INVALID_HANDLE);
  }
}

TEST(registry_errors, missing_keys_bad_paths_and_rights_the_handle_lacks) {
  HKEY out = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nowhere", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{8E14549B-DB61-4309-AFA1-3578E927E935}\\InprocServer32", 0,
                          KEY_READ, &out),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"\\Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
            ERROR_BAD_PATHNAME);

  user_key writable(u"Software\\Velk\\Rights");
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Velk\\Rights", 0, KEY_READ, &reader), ERROR_SUCCESS);
  DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(reader, u"v", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(reader, u"sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
            ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegSetValueExW(writable.handle, u"v", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(reader, u"v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueExW(writable.handle, u"v", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);

  // Missing out-parameters and reserved words that are not zero fail cleanly.
  WCHAR name[8];
  DWORD length = 8;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_READ, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 1, nullptr, 0, KEY_READ, nullptr, &out, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(writable.handle, u"v", 1, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegEnumValueW(writable.handle, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegEnumValueW(writable.handle, 0, nullptr, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);  // the root itself

  // An empty subkey gives a second handle to the same key, as the burning tool's walk uses it.
  HKEY same = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, 0x2001F, &same), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(same), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(reader), ERROR_SUCCESS);
}

TEST(registry_machine, refuses_writes_without_elevation_and_still_reads) {
  unsetenv("COMPAT_ELEVATED");
  HKEY out = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID\\{8E14549B-DB61-4309-AFA1-3578E927E935}", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
            ERROR_ACCESS_DENIED);
  DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, u"v", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE"), ERROR_FILE_NOT_FOUND);
  // Reading an empty machine hive works and finds nothing.
  DWORD subkeys = 99;
  EXPECT_EQ(RegQueryInfoKeyW(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);

  // With elevation the same calls work. (An elevated child process is tested in
  // registry_process_test; here the process switches itself.)
  setenv("COMPAT_ELEVATED", "1", 1);
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
      ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(out, u"v", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), ERROR_SUCCESS);
  RegCloseKey(out);
  unsetenv("COMPAT_ELEVATED");

  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\velk", 0, KEY_READ, &reader), ERROR_SUCCESS);
  DWORD value = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(reader, u"v", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  RegCloseKey(reader);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\velk", 0, KEY_WRITE, &reader), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velk"), ERROR_ACCESS_DENIED);
}

TEST(registry_classes, user_registration_without_elevation_is_seen_through_the_classes_root) {
  unsetenv("COMPAT_ELEVATED");
  const char16_t *clsid_key = u"CLSID\\{8E14549B-DB61-4309-AFA1-3578E927E935}\\InprocServer32";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, clsid_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char16_t model[] = u"Both";
  ASSERT_EQ(RegSetValueExW(key, u"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE *>(model), sizeof model),
            ERROR_SUCCESS);
  RegCloseKey(key);

  // It landed in the user's classes, not in the machine's.
  HKEY user = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (std::u16string(u"Software\\Classes\\") + clsid_key).c_str(), 0, KEY_READ,
                          &user),
            ERROR_SUCCESS);
  DWORD type = 0;
  std::vector<uint8_t> data;
  EXPECT_EQ(query_w(user, u"threadingmodel", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, bytes_of(model, sizeof model));
  RegCloseKey(user);
  HKEY machine = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID", 0, KEY_READ, &machine),
            ERROR_FILE_NOT_FOUND);

  HKEY clsid = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "clsid", 0, KEY_READ, &clsid), ERROR_SUCCESS);
  EXPECT_EQ(subkey_names(clsid), std::vector<std::u16string>{u"{8E14549B-DB61-4309-AFA1-3578E927E935}"});
  RegCloseKey(clsid);

  // Unregistering: the key under the classes root, then (refused, and tolerated by the caller) the
  // machine's copy.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, clsid_key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{8E14549B-DB61-4309-AFA1-3578E927E935}"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID\\{8E14549B-DB61-4309-AFA1-3578E927E935}"),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, clsid_key, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

}  // namespace
