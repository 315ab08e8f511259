/*
 * Finds command-line tools, runs them through the shell and moves test data to and from disk. run
 * hands its text to the shell unchanged, so paths and arguments have to pass through quote first.
 * A missing tool or a file that cannot be opened comes back as an empty value.
 */
#include "tool_run.h"

#include <compat/compat.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace burncore_test {

std::string find_tool(const std::string &name) {
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  // The system folders come last, so a tool in PATH wins, and they are searched even when PATH is
  // unset.
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string quote(const std::string &arg) {
  std::string out = "'";
  for (char c : arg) {
    // Single quotes allow no escape inside them, so the string is closed, \' added and a new one
    // opened: a'b becomes 'a'\''b'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

tool_result run(const std::string &command) {
  tool_result result;
  std::string full = command + " 2>&1";
  FILE *pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  // A death by signal 9 gives 137, as shells report it; -1 stays when popen failed.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string work_dir() {
  static std::atomic<int> counter{0};
  std::string dir = std::string(compat_root()) + "/burncore-" + std::to_string(counter++);
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<uint8_t> read_file(const std::string &path, size_t limit) {
  std::vector<uint8_t> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buffer[65536];
  size_t n;
  // A limit of 70000 takes 65536 bytes, then 4464, and ends without another read.
  while (out.size() < limit && (n = fread(buffer, 1, std::min(sizeof(buffer), limit - out.size()), f)) > 0)
    out.insert(out.end(), buffer, buffer + n);
  fclose(f);
  return out;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace burncore_test
