// The application log over spdlog: an asynchronous logger with its own writer thread, a queue
// of 8192 messages (a caller waits while it is full), a daily file and a console copy. Errors
// reach the disk at once, everything else within a second (a flusher thread), so a process that
// ends abruptly leaves its log behind.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>

#include "logger_i.h"
#include "log_sinks.h"

namespace logger {

class spdlog_logger final : public logger_i {
 public:
  static constexpr const char *logger_name = "app_logger";
  static constexpr std::size_t queue_size = 8192;
  static constexpr std::chrono::milliseconds flush_period{1000};

  spdlog_logger() = default;
  ~spdlog_logger() override;
  spdlog_logger(const spdlog_logger &) = delete;
  spdlog_logger &operator=(const spdlog_logger &) = delete;

  void init(const logger_config_s &config) override;
  void log(int level, source_location_s location, std::string_view message) override;
  void set_level(int level) override;
  void flush() override;

 private:
  // Asks the writer thread to flush and returns the ticket that flush answers.
  unsigned long long post_flush();
  // The flusher thread: once a period, flushes when something was logged since its last flush.
  void flush_periodically();
  void stop_flusher();

  std::shared_ptr<spdlog::async_logger> logger_;
  std::shared_ptr<spdlog::details::thread_pool> pool_;
  std::mutex mutex_;
  std::shared_ptr<flush_counter_sink> flushes_;
  std::atomic<unsigned long long> flush_tickets_{0};
  std::atomic<std::thread::id> writer_thread_{};
  std::atomic<unsigned long long> logged_{0};
  std::thread flusher_;
  std::mutex flusher_mutex_;
  std::condition_variable flusher_wake_;
  bool flusher_stopping_ = false;
};

}  // namespace logger
