// Stand-in for the platform's taskkill: "taskkill /f /im NAME" ends every process of this
// machine root running the image NAME. Exit code 0 when it ended one, 128 when none ran.
#include <windows.h>
#include <compat/compat.h>
#include <compat/processes.h>

#include <dirent.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

int usage() {
  fprintf(stderr, "ERROR: Invalid syntax. Use: taskkill /f /im IMAGENAME\n");
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  std::string image;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (strcasecmp(word.c_str(), "/f") == 0 || strcasecmp(word.c_str(), "-f") == 0) {
      force = true;
    } else if ((strcasecmp(word.c_str(), "/im") == 0 || strcasecmp(word.c_str(), "-im") == 0) && i + 1 < argc) {
      image = argv[++i];
    } else {
      return usage();
    }
  }
  if (image.empty()) return usage();
  // Without /f the platform asks the program to close; nothing here can be asked, so both end it.
  (void)force;

  std::string folder = std::string(compat_root()) + "/processes";
  std::vector<long> victims;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".run") != 0) continue;
      long pid = strtol(name.c_str(), nullptr, 10);
      std::ifstream record(folder + "/" + name);
      unsigned long long started = 0;
      std::string running;
      record >> started;
      record.ignore(1);
      std::getline(record, running);
      if (pid <= 0 || pid == getpid()) continue;
      if (!compat_process_running(static_cast<DWORD>(pid), started)) {
        unlink((folder + "/" + name).c_str());  // a process that died without saying so, or is ending
        continue;
      }
      if (strcasecmp(running.c_str(), image.c_str()) == 0) victims.push_back(pid);
    }
    closedir(dir);
  }
  int ended = 0;
  for (long pid : victims) {
    // The platform's forced end gives the process exit code 1.
    std::string report = folder + "/" + std::to_string(pid) + ".exit";
    if (FILE *out = fopen(report.c_str(), "w")) {
      fputs("1\n", out);
      fclose(out);
    }
    if (kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
      unlink((folder + "/" + std::to_string(pid) + ".run").c_str());
      printf("SUCCESS: The process \"%s\" with PID %ld has been terminated.\n", image.c_str(), pid);
      ++ended;
    } else {
      unlink(report.c_str());
    }
  }
  if (ended == 0) {
    fprintf(stderr, "ERROR: The process \"%s\" not found.\n", image.c_str());
    return 128;
  }
  return 0;
}
