// pkgtool.exe as developers and fixture scripts run it.
#include <engine_items.h>
#include <pkgtool_lib.h>

#include <compat/compat.h>
#include <gtest/gtest.h>

#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

// Runs pkgtool.exe as a child process and judges it by exit code, by what it prints and by the
// files it leaves. Inputs and outputs lie under compat_root(): the tests write them there, start
// the tool with run_tool, then read the results back through the pkgtool library or search the
// captured text. Exit code 2 stands for a command line the tool cannot accept, and 1 for a
// well-formed command that fails on its data. Later steps in a test reuse files written by earlier
// ones, so their order matters. The environment declared here is handed on to the child.
extern char **environ;

namespace fs = std::filesystem;

namespace {

using pkgtool::bytes;

// The code stays -1 when the tool could not be started, so a failed start matches none of the exit
// codes the tests expect.
struct tool_run {
  int code = -1;
  std::string out, err;
};

// Both output streams go to fixed files that the next call truncates, so their text is copied into
// the result before returning. Two calls must not overlap.
tool_run run_tool(const std::vector<std::string> &args) {
  std::string root = compat_root();
  std::string out_path = root + "/tool.out", err_path = root + "/tool.err";
  std::vector<std::string> argv_text{test_support::program_folder() + "/pkgtool.exe"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv_text, which must not grow or change until the
  // child is started. posix_spawn needs the closing null pointer to find the end of the list.
  std::vector<char *> argv;
  for (auto &a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  tool_run run;
  // posix_spawn does not search PATH, which is why argv[0] holds the full path of the program.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    run.code = test_support::wait_child(pid, 60000);
  posix_spawn_file_actions_destroy(&actions);
  std::stringstream out, err;
  // Inserting an empty file's buffer sets the stream's fail bit, but str() still returns an empty
  // string, so a silent run gives empty text.
  out << std::ifstream(out_path).rdbuf();
  err << std::ifstream(err_path).rdbuf();
  run.out = out.str();
  run.err = err.str();
  return run;
}

std::string path(const std::string &name) { return std::string(compat_root()) + "/" + name; }

// Writes a test file and returns its content for comparison. The pattern i * 7 repeats after 256
// bytes, so i >> 8 shifts each further block by one: with seed 1, byte 0 is 1, byte 1 is 8 and
// byte 256 is 2. A block read back from the wrong place therefore shows up. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
bytes file(const std::string &name, size_t size, uint8_t seed) {
  bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = uint8_t(seed + i * 7 + (i >> 8));
  EXPECT_TRUE(pkgtool::write_file(path(name), data));
  return data;
}

TEST(pkgtool_cli, builds_lists_and_extracts_a_folder_and_items) {
  fs::create_directories(path("in"));
  bytes a = file("in/alpha.bin", 16385, 1), b = file("in/beta", 3, 2), c = file("extra.img", 40000, 3);
  // The options after --item belong to that item alone: the listing below shows parameter 9 and
  // gzip on "image", while alpha.bin from the folder keeps parameter 5.
  tool_run build = run_tool({"build",    "-o",        path("out.pkg"), "--codec",      "sub",
                             "--header", "release 1", "--name",        "camera_fw",    "--attr-a",
                             "0x12",     "--dir",     path("in"),      "--item",       "image=" + path("extra.img"),
                             "--param",  "9",         "--gzip",        "--table-name", "image.img"});
  ASSERT_EQ(build.code, 0) << build.err;

  tool_run list = run_tool({"list", path("out.pkg")});
  ASSERT_EQ(list.code, 0) << list.err;
  // The attribute was given as 0x12 and is listed in decimal as 18. The three items are the
  // folder's two files and "image".
  EXPECT_NE(list.out.find("version 0x00000000 attr_a 18 attr_b 0 header \"release 1\" name \"camera_fw\" items 3"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("0 alpha.bin \"alpha.bin\" codec 0x5 "), std::string::npos) << list.out;
  // Stored lengths are rounded up to 16 bytes: 16385 needs 1025 units, which is 16400.
  EXPECT_NE(list.out.find("file_len 16385 item_len 16400"), std::string::npos) << list.out;
  // 0x19 is the gzip flag 0x10 together with parameter 9.
  EXPECT_NE(list.out.find("2 image \"image.img\" codec 0x19 "), std::string::npos) << list.out;

  tool_run extract = run_tool({"extract", path("out.pkg"), path("x")});
  ASSERT_EQ(extract.code, 0) << extract.err;
  bytes back;
  ASSERT_TRUE(pkgtool::read_file(path("x/alpha.bin"), back));
  EXPECT_EQ(back, a);
  ASSERT_TRUE(pkgtool::read_file(path("x/beta"), back));
  EXPECT_EQ(back, b);
  // The extracted file is named after the table name "image.img", not after the item name "image".
  ASSERT_TRUE(pkgtool::read_file(path("x/image.img"), back));
  EXPECT_EQ(back, c);

  // Item names after the target folder limit the extraction to those items.
  tool_run some = run_tool({"extract", path("out.pkg"), path("y"), "beta"});
  ASSERT_EQ(some.code, 0) << some.err;
  EXPECT_TRUE(fs::exists(path("y/beta")));
  EXPECT_FALSE(fs::exists(path("y/alpha.bin")));
}

TEST(pkgtool_cli, signs_with_a_generated_key_and_verifies_as_the_engine_does) {
  ASSERT_EQ(run_tool({"genkey", path("key.pem"), path("key.der")}).code, 0);
  bytes der;
  ASSERT_TRUE(pkgtool::read_file(path("key.der"), der));
  // 294 bytes is the DER length of an RSA-2048 public key, the only form embed_public_key takes.
  EXPECT_EQ(der.size(), 294u);
  file("engine.dll", 5000, 4);
  tool_run build =
      run_tool({"build", "-o", path("s.pkg"), "--item", "dorvat=" + path("engine.dll"), "--sign-key", path("key.pem")});
  ASSERT_EQ(build.code, 0) << build.err;
  // No key is passed here: verify takes the public key from the package's own "prevoke_item",
  // which signing at build time added.
  tool_run verify = run_tool({"verify", path("s.pkg")});
  EXPECT_EQ(verify.code, 0) << verify.err;
  EXPECT_NE(run_tool({"list", path("s.pkg")}).out.find("prevoke_item"), std::string::npos);

  // A package built without a key carries none and fails the check; sign appends a signature
  // over everything before it.
  ASSERT_EQ(run_tool({"build", "-o", path("plain.pkg"), "--item", "dorvat=" + path("engine.dll")}).code, 0);
  tool_run unsigned_run = run_tool({"verify", path("plain.pkg")});
  EXPECT_EQ(unsigned_run.code, 1);
  EXPECT_NE(unsigned_run.err.find("no \"prevoke_item\""), std::string::npos) << unsigned_run.err;
  bytes before, after;
  ASSERT_TRUE(pkgtool::read_file(path("s.pkg"), before));
  // The second signature also covers the first, which becomes ordinary content, so the file grows
  // by 256 bytes and nothing before them changes. The embedded key belongs to the same key.pem, so
  // the result still verifies.
  ASSERT_EQ(run_tool({"sign", path("s.pkg"), path("key.pem"), "-o", path("twice.pkg")}).code, 0);
  ASSERT_TRUE(pkgtool::read_file(path("twice.pkg"), after));
  EXPECT_EQ(after.size(), before.size() + 256);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  EXPECT_EQ(run_tool({"verify", path("twice.pkg")}).code, 0);
  bytes package;
  // Byte 150 lies near the front, well before the closing 256 signature bytes, so changing it
  // alters signed content.
  ASSERT_TRUE(pkgtool::read_file(path("s.pkg"), package));
  package[150] ^= 0x20;
  ASSERT_TRUE(pkgtool::write_file(path("bad.pkg"), package));
  tool_run bad = run_tool({"verify", path("bad.pkg")});
  EXPECT_EQ(bad.code, 1);
  EXPECT_FALSE(bad.err.empty());
}

TEST(pkgtool_cli, wrong_command_lines_show_the_usage) {
  struct row {
    std::vector<std::string> args;
    int code;
  };
  // A missing input file gives 1 because the command itself was complete. The last row gives 2
  // although its package is missing too: the absent target folder is noticed first.
  const row rows[] = {
      {{}, 2},
      {{"bogus"}, 2},
      {{"build", "--item", "x=/nonexistent/file", "-o", "/tmp/never.pkg"}, 1},
      {{"build", "--param", "3", "-o", "/tmp/never.pkg"}, 2},
      {{"build", "-o"}, 2},
      {{"list"}, 2},
      {{"list", "/nonexistent.pkg"}, 1},
      {{"extract", "/nonexistent.pkg"}, 2},
  };
  for (const row &r : rows) {
    tool_run run = run_tool(r.args);
    EXPECT_EQ(run.code, r.code) << (r.args.empty() ? "" : r.args[0]);
    EXPECT_FALSE(run.err.empty());
  }
  // The input file exists, so only the parameter can be at fault: it has four bits, 0 to 15, and
  // 16 is the first value beyond them.
  file("one", 4, 1);
  tool_run param = run_tool({"build", "-o", path("p.pkg"), "--item", "one=" + path("one"), "--param", "16"});
  EXPECT_EQ(param.code, 2);
  EXPECT_NE(param.err.find("usage:"), std::string::npos);
}

TEST(pkgtool_cli, writes_an_imbr_table_file_with_its_copies) {
  // The numbers of a --part may be decimal or hexadecimal, and the file must equal what the
  // library makes of the same table.
  tool_run run = run_tool({"imbr", "-o", path("imbr"), "--part", "boot:2:0:2048", "--part", "rootfs:0xE:2048:0x1000"});
  ASSERT_EQ(run.code, 0) << run.err;
  pkgtool::imbr_table table;
  table.parts = {{"boot", 2, 0, 2048}, {"rootfs", 0xE, 2048, 0x1000}};
  bytes written;
  ASSERT_TRUE(pkgtool::read_file(path("imbr"), written));
  EXPECT_EQ(written, pkgtool::imbr_file(table));
  // This overwrites the first table file, so the comparison below needs a fresh read.
  run = run_tool({"imbr", "--extended", "-o", path("imbr"), "--part", "a:0:0:1"});
  ASSERT_EQ(run.code, 0) << run.err;
  table.extended = true;
  table.parts = {{"a", 0, 0, 1}};
  ASSERT_TRUE(pkgtool::read_file(path("imbr"), written));
  EXPECT_EQ(written, pkgtool::imbr_file(table));
  // In turn: a field too few, a name of twelve characters, an empty name, a field that is no
  // number, and a field too many.
  for (const char *bad : {"boot:2:0", "twelve_chars:0:0:1", ":0:0:1", "boot:x:0:1", "boot:0:0:1:5"})
    EXPECT_EQ(run_tool({"imbr", "-o", path("imbr"), "--part", bad}).code, 2) << bad;
  EXPECT_EQ(run_tool({"imbr", "--part", "a:0:0:1"}).code, 2) << "no -o";
  // Each of these entries is well formed, from p0:0:0:1 to p15:0:15:1. Only their number is too
  // large for the plain table, hence exit code 1 and not 2.
  std::vector<std::string> sixteen{"imbr", "-o", path("imbr")};
  for (int i = 0; i < 16; ++i) {
    sixteen.push_back("--part");
    sixteen.push_back("p" + std::to_string(i) + ":0:" + std::to_string(i) + ":1");
  }
  EXPECT_EQ(run_tool(sixteen).code, 1) << "sixteen partitions need --extended";
}

}  // namespace

namespace {

// "pkgtool firmware": the whole firmware the build makes for the sample cameras, with the engine
// of the build, readable as the burning tool reads it; a missing engine or output is refused.
TEST(pkgtool_cli, firmware_writes_the_sample_firmware_with_the_engine) {
  tool_run run = run_tool({"firmware", "-o", path("sample.pkg")});
  ASSERT_EQ(run.code, 0) << run.err;
  bytes data;
  pkgtool::package_info info;
  ASSERT_TRUE(pkgtool::read_file(path("sample.pkg"), data));
  ASSERT_TRUE(pkgtool::read_package(data, info, nullptr));
  std::vector<std::string> names;
  for (const auto &item : info.items) names.push_back(item.name);
  // Only the presence of these items is required, so the sample firmware may gain others or change
  // their order.
  for (const char *wanted : {"plug_cfg", "param_cfg", "pom_init_item", "pom_main_item", "kernel", "rootfs", "dorvat"})
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;

  run = run_tool({"firmware", "-o", path("other.pkg"), "--engine", path("no_such_engine.dll")});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("no_such_engine.dll"), std::string::npos) << run.err;
  // A refused build must not leave an output file that could be taken for a finished firmware.
  EXPECT_FALSE(fs::exists(path("other.pkg")));
  // The first list spells out its type so that the braced lists after it convert to the same one.
  // The lists differ in length, so the size printed on failure tells which one failed.
  for (const std::vector<std::string> &wrong :
       {std::vector<std::string>{"firmware"}, {"firmware", "-o"}, {"firmware", "-o", path("x.pkg"), "--bogus", "1"}})
    EXPECT_EQ(run_tool(wrong).code, 2) << wrong.size();
}

}  // namespace
