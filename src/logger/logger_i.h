// The application log's interface: one implementation (spdlog) behind the free functions of
// logger.h, which is what the rest of the program calls.
#pragma once

#include <string_view>

#include "logger_config.h"

namespace logger {

// Where a log call was made: the compiler's file path, line and full function signature.
struct source_location_s {
  const char *file = nullptr;
  int line = 0;
  const char *function = nullptr;
};

class logger_i {
 public:
  virtual ~logger_i() = default;
  virtual void init(const logger_config_s &config) = 0;
  virtual void log(int level, source_location_s location, std::string_view message) = 0;
  virtual void set_level(int level) = 0;
  virtual void flush() = 0;
};

}  // namespace logger
