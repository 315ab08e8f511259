#include "cpu_pinning.h"

#include <dirent.h>
#include <sched.h>

#include <cstdlib>
#include <string>

namespace bench {

cpu_pair_s cpu_pair() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  cpu_pair_s pair;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return pair;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    if (pair.own < 0) {
      pair.own = cpu;
    } else {
      pair.peer = cpu;
      return pair;
    }
  }
  return cpu_pair_s{};
}

void pin_thread(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

void pin_process(pid_t pid, int cpu) {
  if (cpu < 0 || pid <= 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR *folder = opendir(tasks.c_str());
  if (!folder) return;
  while (dirent *entry = readdir(folder)) {
    const pid_t task = static_cast<pid_t>(std::atoi(entry->d_name));
    if (task > 0) sched_setaffinity(task, sizeof set, &set);
  }
  closedir(folder);
}

}  // namespace bench
