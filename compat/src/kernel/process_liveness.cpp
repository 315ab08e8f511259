// Whether a process or one of its threads still runs, and which one it is: a pid is reused, so
// the kernel's start time (clock ticks since boot) names a process for good. One rule for every
// caller: a task that has begun to exit is gone, zombie or not. A killed process closes its
// sockets and handles before it becomes a zombie, so from then on nothing may be delivered to
// it, and no one waiting for it or counting it should see it run.
#include <compat/processes.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The kernel's flag for a task inside its exit path (include/linux/sched.h).
constexpr unsigned long task_exiting = 0x4;

uint64_t start_time_of_file(const std::string &stat_path) {
  int fd = open(stat_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[1024];
  ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return 0;
  return compat::start_time_from_stat(std::string_view(buffer, static_cast<size_t>(n)));
}

}  // namespace

namespace compat {

uint64_t start_time_from_stat(std::string_view stat) {
  // The command name (field 2) is in parentheses and may hold any character, so the fields are
  // counted from the last ')'. Field 3 is the state, 9 the flags, 22 the start time.
  size_t close = stat.rfind(')');
  if (close == std::string_view::npos || close + 2 >= stat.size()) return 0;
  std::string fields(stat.substr(close + 2));
  char state = fields[0];
  if (state == 'Z' || state == 'X' || state == 'x') return 0;
  const char *p = fields.c_str();
  for (int field = 3; field < 22; ++field) {
    p = strchr(p, ' ');
    if (!p) return 0;
    ++p;
    if (field + 1 == 9 && (strtoul(p, nullptr, 10) & task_exiting)) return 0;
  }
  char *end = nullptr;
  unsigned long long start = strtoull(p, &end, 10);
  return end == p ? 0 : start;
}

uint64_t thread_start_time(DWORD pid, DWORD tid) {
  if (pid == 0 || tid == 0) return 0;
  return start_time_of_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
}

}  // namespace compat

extern "C" unsigned long long compat_process_start_time(DWORD pid) {
  if (pid == 0) return 0;
  return start_time_of_file("/proc/" + std::to_string(pid) + "/stat");
}

extern "C" int compat_process_running(DWORD pid, unsigned long long start) {
  return start != 0 && compat_process_start_time(pid) == start;
}
