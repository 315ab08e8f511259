// The sinks of the application log, built from its settings.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/sink.h>

#include "logger_config.h"

namespace logger {

// Line pattern of the daily file and of the console.
inline constexpr const char *file_pattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] [%s:%#] %v";
inline constexpr const char *console_pattern = "[%H:%M:%S.%e] [%^%l%$] [%s:%#] %v";

// The daily file sink: "<base>_YYYY-MM-DD.log" in the log folder (created when missing), a new
// file at local midnight, appending to the day's file, keeping config.max_files files. Throws
// what spdlog throws when the file cannot be opened.
spdlog::sink_ptr make_daily_file_sink(const logger_config_s &config);

// The coloured console sink on standard output.
spdlog::sink_ptr make_console_sink();

// Counts the flushes the log's writer thread has finished; the logger waits on it so that a
// flush returns only when everything before it is on disk. Writes nothing.
class flush_counter_sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  unsigned long long completed() const { return completed_.load(std::memory_order_acquire); }

 protected:
  void sink_it_(const spdlog::details::log_msg &) override {}
  void flush_() override { completed_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  std::atomic<unsigned long long> completed_{0};
};

}  // namespace logger
