// The engine extractor, run as the burning tool runs it: from a program folder of its own that
// holds the program and the four helper modules, writing "dorvat.dll" beside that program.
// Each case copies this test program and the modules into a fresh folder and runs the copy.
#include <engload_if.h>
#include <pkgread_if.h>

#include <compat/compat.h>

#include "child_process.h"
#include "module_table.h"
#include "package_files.h"
#include "random_bytes.h"

#include <spawn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Tests the extractor in a separate process, because its output is tied to the folder of the
// running program. The fixture copies this program and its modules into a folder, and
// run_extractor starts that copy in the dorvat_load role. The role calls the extractor once for
// each package, keeps a copy of each engine file, and writes results and log to a report. The
// parent reads that report after the child has ended and compares the saved engines with the
// originals.
extern char **environ;

namespace fs = std::filesystem;

namespace {

using package_test::item;
using pkgtool::bytes;
using test_support::random_bytes;

// Everything the copied program needs beside it. A further module used by the extractor has to be
// added here, or the copies will lack it.
const char *const helper_files[] = {"libcompat.so", "engload.dll",  "strpool.dll",
                                    "pkgread.dll",  "subcodec.dll", "rotcodec.dll"};

// Copies this program and the modules into `folder` (without `leave_out`).
std::string make_program_folder(const std::string &folder, const std::string &leave_out = "") {
  fs::create_directories(folder);
  // On Linux this link names the running executable, whatever the current directory or the way it
  // was started.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string program = folder + "/" + fs::path(self).filename().string();
  fs::copy_file(self, program, fs::copy_options::overwrite_existing);
  for (const char *file : helper_files)
    if (leave_out != file)
      fs::copy_file(test_support::program_folder() + "/" + file, folder + "/" + file,
                    fs::copy_options::overwrite_existing);
  return program;
}

// What the child reported: one return value for each package, in the order given, and the captured
// debug text.
struct run_result {
  std::vector<int> results;
  std::string log;
};

// Runs the copied program's "dorvat_load" role on each package; the role writes the result of
// each call, and the debug log, into report.
run_result run_extractor(const std::string &program, const std::vector<std::string> &packages,
                         const std::string &output = "beside") {
  std::string report = std::string(compat_root()) + "/report.txt";
  std::vector<std::string> argv_text{program, "--child=dorvat_load", report, output};
  argv_text.insert(argv_text.end(), packages.begin(), packages.end());
  // The pointers refer into argv_text, so that vector must stay unchanged until the child is
  // started. The list has to end with a null pointer.
  std::vector<char *> argv;
  for (auto &a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // The report is read only after the child has exited, when it is complete. Refused packages
  // still give exit code 0, as their results travel in the report.
  EXPECT_EQ(test_support::wait_child(pid, 30000), 0);
  run_result result;
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line) && line != "--log--") result.results.push_back(std::stoi(line));
  // The loop above consumed the "--log--" line, so everything left in the stream is the log.
  std::stringstream rest;
  rest << in.rdbuf();
  result.log = rest.str();
  return result;
}

CHILD_ROLE(dorvat_load) {
  // args: report file, output ("beside" or a path), packages...
  compat_debug_capture(1);
  package_test::loaded_module engload("engload.dll");
  auto table = static_cast<const engload_if *>(engload.get_if(ENGLOAD_GUID));
  // A nonzero exit code makes the parent's wait check fail, which sets a module that did not load
  // apart from a refused package.
  if (!table) return 3;
  char folder[MAX_PATH];
  // A null module asks for the path of the running program, here the copy; cutting at the last
  // backslash leaves its folder.
  GetModuleFileNameA(nullptr, folder, sizeof folder);
  *strrchr(folder, '\\') = '\0';
  std::string beside = std::string(folder) + "\\dorvat.dll";
  std::string output = args[1] == "beside" ? beside : args[1];
  std::ofstream report(args[0]);
  // The first two arguments are the report and the output, so the packages start at index 2.
  for (size_t i = 2; i < args.size(); ++i) {
    int ret = table->dorvat_load(args[i].c_str(), output.c_str());
    report << ret << "\n";
    // Keep each result for the test before the next call replaces it.
    std::error_code ignored;
    // Copies the file beside the program even when another output was asked for. After a refused
    // call there may be nothing to copy, and the error code overload keeps that from throwing.
    fs::copy_file(compat::host_path(beside), args[i] + ".out", fs::copy_options::overwrite_existing, ignored);
  }
  report << "--log--\n" << compat::debug_take();
  return 0;
}

struct engload_test : testing::Test {
  std::string folder = std::string(compat_root()) + "/program";
  std::string program;
  void SetUp() override { program = make_program_folder(folder); }
  // Places the engine between two other items, so it must be found by name and read from an offset
  // inside the package.
  std::string package_with_engine(pkgtool::codec_kind codec, const bytes &engine, const std::string &name,
                                  uint32_t param = 7, const std::string &item_name = "dorvat") {
    pkgtool::package_spec spec;
    spec.codec = codec;
    spec.items = {item("boot", random_bytes(33, 1)), item(item_name, engine, param), item("tail", random_bytes(17, 2))};
    return package_test::write_package(spec, name);
  }
};

TEST_F(engload_test, the_engine_comes_back_byte_for_byte_with_both_codecs) {
  // The lengths lie at and around 16, 4096 and 16384, with an empty engine and larger ones added.
  const size_t lengths[] = {10000, 4096, 0, 100, 16, 15, 4097, 16383, 16384, 16385, 65536};
  std::vector<std::string> packages;
  std::vector<bytes> engines;
  for (pkgtool::codec_kind codec : {pkgtool::codec_kind::rotation, pkgtool::codec_kind::substitution})
    for (size_t length : lengths) {
      // The engine is stored before its package, so packages.size() is the index of this pair in
      // both vectors. Taken modulo 16 it gives rotation the parameters 0 to 10 and substitution 11
      // to 15 and then 0 to 5.
      engines.push_back(random_bytes(length, uint32_t(length + packages.size())));
      packages.push_back(package_with_engine(codec, engines.back(), "p" + std::to_string(packages.size()) + ".pkg",
                                             uint32_t(packages.size() % 16)));
    }
  run_result run = run_extractor(program, packages);
  ASSERT_EQ(run.results.size(), packages.size()) << run.log;
  for (size_t i = 0; i < packages.size(); ++i) {
    SCOPED_TRACE(packages[i]);
    EXPECT_EQ(run.results[i], 0);
    bytes out;
    ASSERT_TRUE(pkgtool::read_file(packages[i] + ".out", out));
    EXPECT_EQ(out, engines[i]);
  }
  // From the second call on, the previous engine file is found and deleted first.
  EXPECT_NE(run.log.find("发现并成功删除: " + compat::platform_path(folder) + "\\dorvat.dll"), std::string::npos);
}

TEST_F(engload_test, packages_without_a_readable_engine_are_refused) {
  bytes engine = random_bytes(100, 9);
  // The item name must match exactly, so "Dorvat" does not count as the engine.
  std::string wrong_case = package_with_engine(pkgtool::codec_kind::rotation, engine, "case.pkg", 3, "Dorvat");
  std::string missing = package_test::test_file("absent.pkg");
  // A stored length that is not a whole number of 16-byte pieces would cut the engine short.
  bytes cut;
  ASSERT_TRUE(pkgtool::read_file(package_with_engine(pkgtool::codec_kind::rotation, engine, "cut.pkg"), cut));
  pkg_header header;
  std::memcpy(&header, cut.data(), sizeof header);
  pkg_item record;
  // The engine is the second item, so its record lies one record size past the start of the table.
  size_t at = header.item_table_offset + PKG_ITEM_SIZE;
  std::memcpy(&record, cut.data() + at, sizeof record);
  // 100 is six pieces of 16 and 4 bytes over. The log prints lengths in hexadecimal, which is why
  // the check below looks for 64.
  record.item_len = 100;
  std::memcpy(cut.data() + at, &record, sizeof record);
  std::string cut_path = package_test::test_file("cut2.pkg");
  ASSERT_TRUE(pkgtool::write_file(cut_path, cut));
  bytes bad_magic = cut;
  bad_magic[1] = 'Q';
  std::string magic_path = package_test::test_file("magic.pkg");
  ASSERT_TRUE(pkgtool::write_file(magic_path, bad_magic));

  // One child handles all four packages, so each refusal must also leave the extractor able to
  // take the next call.
  run_result run = run_extractor(program, {wrong_case, missing, cut_path, magic_path});
  ASSERT_EQ(run.results.size(), 4u) << run.log;
  for (int ret : run.results) EXPECT_NE(ret, 0);
  EXPECT_NE(run.log.find("get_item_byname dorvat failed !"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("fopen " + missing + " failed"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("dorvat file_len=64 item_len=64"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("magic error"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("Err:dorvat_load"), std::string::npos) << run.log;
}

TEST_F(engload_test, only_the_engine_file_beside_the_program_is_written) {
  std::string package = package_with_engine(pkgtool::codec_kind::rotation, random_bytes(64, 4), "ok.pkg");
  std::string elsewhere = package_test::test_file("elsewhere.dll");
  ASSERT_TRUE(pkgtool::write_file(elsewhere, {'k', 'e', 'e', 'p'}));
  // The outputs are a different folder, a different name, a subfolder and a bare file name; the
  // last is refused although the name itself is right.
  for (const std::string &output : {compat::platform_path(elsewhere), compat::platform_path(folder) + "\\other.dll",
                                    compat::platform_path(folder) + "\\sub\\dorvat.dll", std::string("dorvat.dll")}) {
    run_result run = run_extractor(program, {package}, output);
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_NE(run.results[0], 0) << output;
    EXPECT_NE(run.log.find("is not " + compat::platform_path(folder) + "\\dorvat.dll"), std::string::npos) << run.log;
  }
  // The file that already stood at the refused path must keep its contents, so refusal has to come
  // before anything is deleted or opened for writing.
  bytes kept;
  ASSERT_TRUE(pkgtool::read_file(elsewhere, kept));
  EXPECT_EQ(kept, (bytes{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::exists(folder + "/other.dll"));
  EXPECT_FALSE(fs::exists(folder + "/dorvat.dll"));
  // The same file named with other letter case and "/" is the engine file.
  std::string same = compat::platform_path(folder);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold in a path.
  for (char &c : same) c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  run_result run = run_extractor(program, {package}, same + "/DORVAT.DLL");
  ASSERT_EQ(run.results.size(), 1u);
  EXPECT_EQ(run.results[0], 0) << run.log;
}

TEST_F(engload_test, a_missing_helper_module_ends_the_call) {
  // A second folder is used so that the missing module cannot be found beside the program; the
  // package itself is sound and needs that codec.
  std::string lean = make_program_folder(std::string(compat_root()) + "/lean", "rotcodec.dll");
  std::string package = package_with_engine(pkgtool::codec_kind::rotation, random_bytes(64, 4), "ok.pkg");
  run_result run = run_extractor(lean, {package});
  ASSERT_EQ(run.results.size(), 1u);
  EXPECT_NE(run.results[0], 0);
  EXPECT_NE(run.log.find("interface of rotcodec.dll missing"), std::string::npos) << run.log;
  // The failure must come before any output, so no engine file may appear beside the program.
  EXPECT_FALSE(fs::exists(std::string(compat_root()) + "/lean/dorvat.dll"));
}

}  // namespace
