#include "console_runner.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace vcam_test {

namespace {

std::string read_whole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string root_file(const std::string &name) {
  return (std::filesystem::path(std::getenv("COMPAT_ROOT")) / name).string();
}

void touch_root_file(const std::string &name) { std::ofstream(root_file(name)).flush(); }

program_result_s run_program(const std::string &program, const std::vector<std::string> &args,
                             const std::vector<std::string> &extra_env) {
  program_result_s result;
  const std::string out_path = root_file("program.out");
  const std::string err_path = root_file("program.err");
  pid_t pid = fork();
  if (pid == 0) {
    FILE *out = std::freopen(out_path.c_str(), "w", stdout);
    FILE *err = std::freopen(err_path.c_str(), "w", stderr);
    if (!out || !err) _exit(126);
    // Debugger output is not the console's: on the platform it never reaches standard error.
    setenv("COMPAT_DEBUG_QUIET", "1", 1);
    for (const std::string &setting : extra_env) putenv(const_cast<char *>(setting.c_str()));
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = read_whole(out_path);
  result.err = read_whole(err_path);
  return result;
}

}  // namespace vcam_test
