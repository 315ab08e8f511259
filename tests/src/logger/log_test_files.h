// File helpers shared by the log tests.
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace log_test {

inline std::string root() { return std::getenv("COMPAT_ROOT"); }

inline std::vector<std::string> read_lines(const std::filesystem::path &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A local date as the daily file names write it, `days` from today.
inline std::string local_date(int days = 0, const char *format = "%Y-%m-%d") {
  std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_mday += days;
  day.tm_hour = 12;  // away from any daylight-saving jump
  day.tm_isdst = -1;
  std::time_t moved = std::mktime(&day);
  localtime_r(&moved, &day);
  char text[32];
  std::strftime(text, sizeof text, format, &day);
  return text;
}

}  // namespace log_test
