// Each stage loads the eight modules from the running program's folder: a copy of this test
// program in a folder that lacks one module runs a stage there, and the stage must end with
// error 300 and nothing else.
#include "burn_window_recorder.h"
#include "burn_modules.h"
#include "burncore_if.h"

#include <child_process.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <spawn.h>
#include <string>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

// Runs the stage named by args[0] ("pol" or "pom") of the engine beside this program; exit 0
// when exactly one error message with the code args[1] arrived and the stage failed.
CHILD_ROLE(run_stage) {
  if (args.size() != 2) return 10;
  HMODULE module = LoadLibraryA("dorvat.dll");
  if (module == nullptr) return 11;
  auto get_if = reinterpret_cast<void *(*)(const char *)>(GetProcAddress(module, "GetIF"));
  const auto *engine = static_cast<const burncore_if *>(get_if ? get_if(BURNCORE_GUID) : nullptr);
  if (engine == nullptr) return 12;
  burn_window_recorder window;
  dorvat_thread_para para{};
  para.hWnd = window.value();
  para.mode = 2;  // the package burn: the main stage's first step after loading is its flow
  int ret = args[0] == "pol" ? engine->DorvatPolEntry(&para) : engine->DorvatPomEntry(&para);
  if (ret == 0) return 13;
  // Running messages may come first; exactly one error ends the stage.
  std::vector<burn_window_record> errors;
  for (const burn_window_record &m : window.received)
    if (m.msg_type != DORVAT_RUNNING) errors.push_back(m);
  if (errors.size() != 1) return 14;
  if (errors[0].msg_type != DORVAT_ERROR) return 15;
  if (errors[0].info.rfind("[" + args[1] + "]", 0) != 0) return 16;
  return 0;
}

class engine_module_folder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("burncore_modules_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path bin = test_support::program_folder();
    program = folder / "engine_stage_runner";
    fs::copy_file(fs::read_symlink("/proc/self/exe"), program);
    fs::copy_file(bin / "dorvat.dll", folder / "dorvat.dll");
    for (const interface_row &row : burn_module_table)
      if (std::string(row.dll) != "mbrgen.dll") fs::copy_file(bin / row.dll, folder / row.dll);
  }
  void TearDown() override { fs::remove_all(folder); }

  int run_copy(const char *stage, const char *code) {
    std::vector<std::string> text{program.string(), "--child=run_stage", stage, code};
    std::vector<char *> argv;
    for (auto &a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return test_support::wait_child(pid);
  }

  fs::path folder;
  fs::path program;
};

TEST_F(engine_module_folder, a_module_that_nothing_calls_is_still_required_and_its_absence_sends_300) {
  EXPECT_EQ(run_copy("pol", "300"), 0) << "loader stage";
  EXPECT_EQ(run_copy("pom", "300"), 0) << "main stage";
}

TEST_F(engine_module_folder, with_every_module_beside_the_program_the_stage_gets_past_loading) {
  fs::copy_file(fs::path(test_support::program_folder()) / "mbrgen.dll", folder / "mbrgen.dll");
  EXPECT_EQ(run_copy("pom", "101"), 0) << "the package burn starts and finds no package";
}

}  // namespace
