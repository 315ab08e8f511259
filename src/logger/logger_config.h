// Settings of one logger, filled by the application's start-up before it starts the log.
#pragma once

#include <cstddef>
#include <string>

namespace logger {

struct logger_config_s {
  std::string base_name;  // UTF-8; first part of the daily file name, empty: "app"
  std::string log_dir;    // UTF-8; folder of the daily files, empty: "./logs"
  int level = 1;          // lowest level written, 0 trace .. 6 off; anything else counts as 2
  bool console_sink = true;
  bool file_sink = true;
  std::size_t max_files = 30;  // daily files kept
};

}  // namespace logger
