// The registration console Veilwright64.exe run as a user runs it: its messages, exit codes and
// the registry entries the filter library writes and removes.
#include "child_process.h"
#include "console_runner.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace vcam_test;

namespace {

const std::u16string class_key = u"CLSID\\{8E14549B-DB61-4309-AFA1-3578E927E935}";
const std::u16string server_key = class_key + u"\\InprocServer32";
const std::u16string instance_key =
    u"CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance\\{8E14549B-DB61-4309-AFA1-3578E927E935}";
const std::u16string machine_prefix = u"SOFTWARE\\Classes\\";

const char registered[] = "[Veilwright] 注册 成功\n";
const char unregistered[] = "[Veilwright] 卸载 成功\n";
const char usage[] =
    "用法: Veilwright.exe [/install | /uninstall]\n"
    "  /install    注册虚拟摄像头 DirectShow Filter（默认）\n"
    "  /uninstall  卸载虚拟摄像头 DirectShow Filter\n";

struct reg_value_s {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

std::optional<reg_value_s> read_value(HKEY root, const std::u16string &key, const WCHAR *name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return std::nullopt;
  reg_value_s value;
  DWORD size = 0;
  LONG status = RegQueryValueExW(handle, name, nullptr, &value.type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    value.bytes.resize(size);
    status = RegQueryValueExW(handle, name, nullptr, &value.type, value.bytes.data(), &size);
    value.bytes.resize(size);
  }
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

bool key_exists(HKEY root, const std::u16string &key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// A text value as the registry holds it: UTF-16 with its terminator.
reg_value_s text(const std::u16string &value) {
  reg_value_s expected{REG_SZ, {}};
  const BYTE *bytes = reinterpret_cast<const BYTE *>(value.c_str());
  expected.bytes.assign(bytes, bytes + (value.size() + 1) * 2);
  return expected;
}

std::u16string as_text(const reg_value_s &value) {
  std::u16string result(reinterpret_cast<const char16_t *>(value.bytes.data()), value.bytes.size() / 2);
  while (!result.empty() && result.back() == 0) result.pop_back();
  return result;
}

void expect_value(HKEY root, const std::u16string &key, const WCHAR *name, const reg_value_s &expected) {
  auto value = read_value(root, key, name);
  ASSERT_TRUE(value.has_value()) << std::string(key.begin(), key.end());
  EXPECT_EQ(value->type, expected.type) << std::string(key.begin(), key.end());
  EXPECT_EQ(value->bytes, expected.bytes) << std::string(key.begin(), key.end());
}

// Every entry of a registration under one root and prefix.
void expect_registered(HKEY root, const std::u16string &prefix) {
  expect_value(root, prefix + class_key, nullptr, text(u"Velk Virtual Camera"));
  expect_value(root, prefix + server_key, u"ThreadingModel", text(u"Both"));
  auto server = read_value(root, prefix + server_key, nullptr);
  ASSERT_TRUE(server.has_value());
  EXPECT_EQ(server->type, static_cast<DWORD>(REG_SZ));
  std::u16string path = as_text(*server);
  EXPECT_EQ(server->bytes.size(), (path.size() + 1) * 2) << "stored with its terminator";
  ASSERT_GE(path.size(), 15u);
  EXPECT_EQ(path.substr(path.size() - 15), u"\\Lensveil64.dll");
  EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "names the library itself";
  expect_value(root, prefix + instance_key, u"FriendlyName", text(u"Velk Virtual Camera"));
  expect_value(root, prefix + instance_key, u"CLSID", text(u"{8E14549B-DB61-4309-AFA1-3578E927E935}"));
  expect_value(root, prefix + instance_key, u"Merit", reg_value_s{REG_DWORD, {0x00, 0x00, 0x60, 0x00}});
}

void expect_unregistered(HKEY root, const std::u16string &prefix) {
  EXPECT_FALSE(key_exists(root, prefix + server_key));
  EXPECT_FALSE(key_exists(root, prefix + class_key));
  EXPECT_FALSE(key_exists(root, prefix + instance_key));
}

std::string console() { return test_support::program_folder() + "/Veilwright64.exe"; }

// A folder holding a copy of the console and, optionally, a library of our choosing beside it.
std::string lone_console_folder(const std::string &library_source, const std::string &library_text = {}) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(root_file("lone"));
  fs::create_directories(folder);
  fs::copy_file(console(), folder / "Veilwright64.exe", fs::copy_options::overwrite_existing);
  fs::create_symlink(fs::path(test_support::program_folder()) / "libcompat.so", folder / "libcompat.so");
  if (!library_source.empty()) fs::copy_file(library_source, folder / "Lensveil64.dll");
  if (!library_text.empty()) std::ofstream(folder / "Lensveil64.dll") << library_text;
  return (folder / "Veilwright64.exe").string();
}

TEST(registration_console, registers_for_the_user_without_elevation_and_unregisters) {
  program_result_s run = run_program(console(), {});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, registered);
  EXPECT_EQ(run.err, "");
  expect_registered(HKEY_CLASSES_ROOT, u"");
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, machine_prefix + class_key)) << "machine keys need elevation";

  run = run_program(console(), {"/install"});
  EXPECT_EQ(run.exit_code, 0) << "registering twice is fine";
  expect_registered(HKEY_CLASSES_ROOT, u"");

  run = run_program(console(), {"/uninstall"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, unregistered);
  EXPECT_EQ(run.err, "");
  expect_unregistered(HKEY_CLASSES_ROOT, u"");

  run = run_program(console(), {"-uninstall"});
  EXPECT_EQ(run.exit_code, 0) << "unregistering what is not registered succeeds";
  EXPECT_EQ(run.out, unregistered);
}

TEST(registration_console, an_elevated_run_writes_the_machine_keys_too) {
  program_result_s run = run_program(console(), {"-install"}, {"COMPAT_ELEVATED=1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  expect_registered(HKEY_CLASSES_ROOT, u"");
  expect_registered(HKEY_LOCAL_MACHINE, machine_prefix);
  run = run_program(console(), {"/UNINSTALL"}, {"COMPAT_ELEVATED=1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  expect_unregistered(HKEY_CLASSES_ROOT, u"");
  expect_unregistered(HKEY_LOCAL_MACHINE, machine_prefix);
}

TEST(registration_console, the_last_mode_argument_decides_and_help_ends_at_once) {
  struct argument_case {
    std::vector<std::string> args;
    bool registered_after;
    const char *out;
  };
  // Each case starts from a registered filter.
  const argument_case cases[] = {
      {{"/INSTALL"}, true, registered},
      {{"/install", "/uninstall"}, false, unregistered},
      {{"/uninstall", "/install"}, true, registered},
      {{"/uninstall", "/?"}, true, usage},
      {{"-H"}, true, usage},
      {{"--bogus", "-Uninstall", "extra"}, false, unregistered},
  };
  for (const argument_case &c : cases) {
    ASSERT_EQ(run_program(console(), {"/install"}).exit_code, 0);
    program_result_s run = run_program(console(), c.args);
    std::string what = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(run.exit_code, 0) << what;
    EXPECT_EQ(run.out, c.out) << what;
    EXPECT_EQ(run.err, "") << what;
    EXPECT_EQ(key_exists(HKEY_CLASSES_ROOT, instance_key), c.registered_after) << what;
  }
}

TEST(registration_console, failures_give_one_message_and_exit_code_1) {
  const std::string fake = test_support::program_folder() + "/vcam_fake/Lensveil64.dll";
  struct failure_case {
    const char *what;
    std::string library_source;
    std::string library_text;
    std::vector<std::string> args;
    const char *err;
  };
  const failure_case cases[] = {
      {"no library", "", "", {}, "[Veilwright] Filter DLL 不存在\n"},
      {"not a library", "", "plain text", {}, "[Veilwright] 无法加载 Filter DLL, 错误码: 193\n"},
      {"export refuses", fake, "", {"/install"}, "[Veilwright] DllRegisterServer 调用失败: HRESULT = 0x80070005\n"},
      {"export missing", fake, "", {"/uninstall"}, "[Veilwright] 无法获取导出函数 DllUnregisterServer, 错误码: 127\n"},
  };
  for (const failure_case &c : cases) {
    std::filesystem::remove_all(root_file("lone"));
    std::string program = lone_console_folder(c.library_source, c.library_text);
    program_result_s run = run_program(program, c.args);
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
  }
}

}  // namespace
