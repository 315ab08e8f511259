// Every compat program makes itself known under the machine root while it runs (so that
// taskkill can find it by image name) and leaves its full exit code there when it ends (the
// host's exit status keeps only 8 bits).
#include "kernel/process_spawn.h"

#include <compat/processes.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The root this process was started under; kept for the exit report even when the program
// later points COMPAT_ROOT elsewhere. Never freed: exit handlers read it.
const std::string *start_root = nullptr;
pid_t registered_pid = 0;
// Whether anyone will read the exit report: a program started through compat's process calls
// (which mark the child's environment), or by another compat program of the same root.
bool report_wanted = false;

std::string run_file(const std::string &root, long pid) {
  return compat::processes_folder(root) + "/" + std::to_string(pid) + ".run";
}

std::string exit_file(const std::string &root, long pid) {
  return compat::processes_folder(root) + "/" + std::to_string(pid) + ".exit";
}

void write_whole(const std::string &path, const std::string &text) {
  std::string temporary = path + ".tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (ok) {
    rename(temporary.c_str(), path.c_str());
  } else {
    unlink(temporary.c_str());
  }
}

void report_exit(int status, void *) {
  if (!start_root) return;
  pid_t self = getpid();
  if (self != registered_pid) return;  // a forked copy that never started a program of its own
  unlink(run_file(*start_root, self).c_str());
  struct stat st {};
  if (!report_wanted || stat(compat::processes_folder(*start_root).c_str(), &st) != 0) return;
  write_whole(exit_file(*start_root, self), std::to_string(static_cast<uint32_t>(status)) + "\n");
}

std::string image_name() {
  std::string exe = compat::executable_path();
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? exe : exe.substr(slash + 1);
}

__attribute__((constructor)) void register_process() {
  start_root = new std::string(compat_root());
  std::string folder = compat::processes_folder(*start_root);
  mkdir(folder.c_str(), 0700);
  registered_pid = getpid();
  const char *mark = getenv("COMPAT_EXIT_REPORT");
  report_wanted = (mark && strcmp(mark, "1") == 0) || access(run_file(*start_root, getppid()).c_str(), F_OK) == 0;
  unlink(exit_file(*start_root, registered_pid).c_str());  // a report of an earlier process with this pid
  std::ostringstream record;
  record << compat_process_start_time(static_cast<DWORD>(registered_pid)) << '\n' << image_name() << '\n';
  write_whole(run_file(*start_root, registered_pid), record.str());
  on_exit(report_exit, nullptr);
}

}  // namespace

namespace compat {

std::string processes_folder(const std::string &root) { return root + "/processes"; }

}  // namespace compat

namespace compat {

bool take_exit_report(const std::string &root, long pid, DWORD &code) {
  std::string path = exit_file(root, pid);
  std::ifstream in(path);
  unsigned long long value = 0;
  if (!(in >> value)) return false;
  in.close();
  unlink(path.c_str());
  code = static_cast<DWORD>(value);
  return true;
}

}  // namespace compat

extern "C" int compat_take_exit_code(DWORD pid, DWORD *code) {
  DWORD value = 0;
  if (!compat::take_exit_report(compat_root(), static_cast<long>(pid), value)) return 0;
  if (code) *code = value;
  return 1;
}

extern "C" void WINAPI ExitProcess(UINT code) { exit(static_cast<int>(code)); }
