/*
 * Picks two processors by reading the kernel's time counters twice and comparing idle shares, then
 * binds threads through Linux affinity masks. The choice starts from the calling thread's current
 * mask, so it has to come before that thread is pinned: afterwards the mask holds one processor
 * and the result is the -1 pair. Both pinning functions do nothing for -1, so callers can pass the
 * pair on unchecked.
 */
#include "cpu_pinning.h"

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace {

// Idle and total time of every processor so far (/proc/stat's "cpuN" lines), by number.
std::map<int, std::pair<unsigned long long, unsigned long long>> processor_times() {
  std::map<int, std::pair<unsigned long long, unsigned long long>> times;
  std::ifstream stat("/proc/stat");
  std::string line;
  while (std::getline(stat, line)) {
    // The summary line has a space after "cpu" where the others have a digit, so it is skipped.
    if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[3])))
      continue;
    std::istringstream fields(line.substr(3));
    int cpu = -1;
    unsigned long long value = 0, total = 0, idle = 0;
    fields >> cpu;
    for (int i = 0; fields >> value; ++i) {
      total += value;
      if (i == 3 || i == 4) idle += value;  // idle and iowait
    }
    times[cpu] = {idle, total};
  }
  return times;
}

}  // namespace

cpu_pair_s cpu_pair() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return cpu_pair_s{};
  // The two processors that were idlest over a moment: other work on the machine then weighs on
  // the benchmark least.
  const auto before = processor_times();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto after = processor_times();
  std::vector<std::pair<double, int>> idleness;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    double idle = 0;
    auto from = before.find(cpu), to = after.find(cpu);
    if (from != before.end() && to != after.end() && to->second.second > from->second.second)
      idle = static_cast<double>(to->second.first - from->second.first) /
             static_cast<double>(to->second.second - from->second.second);
    // Negated so that the ascending sort puts the idlest first: 27 idle ticks of 30 give -0.9,
    // ahead of -0.5 for 15 of 30. A processor without usable readings still enters, as 0, so the
    // two entries read below exist.
    idleness.emplace_back(-idle, cpu);
  }
  std::sort(idleness.begin(), idleness.end());
  return cpu_pair_s{idleness[0].second, idleness[1].second};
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
    // The entries "." and ".." convert to 0, which sched_setaffinity would take for the calling
    // thread.
    if (task > 0) sched_setaffinity(task, sizeof set, &set);
  }
  closedir(folder);
}

}  // namespace bench
