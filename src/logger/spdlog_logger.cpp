#include "spdlog_logger.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "logger.h"

namespace logger {

namespace {

// A flush that has not finished by then is given up: the writer may be stuck (for instance on
// the thread that crashed), and the caller must not hang on it.
constexpr auto flush_wait_limit = std::chrono::seconds(3);

spdlog::level::level_enum to_spdlog(int level) { return static_cast<spdlog::level::level_enum>(clamp_level(level)); }

}  // namespace

spdlog_logger::~spdlog_logger() {
  stop_flusher();
  std::lock_guard<std::mutex> guard(mutex_);
  if (logger_) {
    flush();
    spdlog::drop(logger_name);
    logger_.reset();
  }
  // The pool's thread writes what is still queued before it ends.
  pool_.reset();
}

void spdlog_logger::init(const logger_config_s &config) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (logger_) return;
  try {
    pool_ = std::make_shared<spdlog::details::thread_pool>(
        queue_size, 1, [this] { writer_thread_.store(std::this_thread::get_id()); });

    std::vector<spdlog::sink_ptr> sinks;
    if (config.console_sink) {
      auto console = make_console_sink();
      console->set_pattern(console_pattern);
      sinks.push_back(std::move(console));
    }
    if (config.file_sink) {
      auto file = make_daily_file_sink(config);
      file->set_pattern(file_pattern);
      sinks.push_back(std::move(file));
    }
    if (sinks.empty()) sinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    auto counter = std::make_shared<flush_counter_sink>();
    sinks.push_back(counter);

    auto created = std::make_shared<spdlog::async_logger>(logger_name, sinks.begin(), sinks.end(), pool_,
                                                          spdlog::async_overflow_policy::block);
    // Errors are flushed by log() itself (see there), so that every flush the writer performs
    // is one that was asked for and flush() can tell when its own one is done.
    created->flush_on(spdlog::level::off);
    created->set_level(to_spdlog(config.level));
    flushes_ = std::move(counter);
    logger_ = created;
    spdlog::register_logger(created);
    flusher_ = std::thread([this] { flush_periodically(); });
  } catch (const std::exception &error) {
    std::fprintf(stderr, "logger init failed: %s\n", error.what());
    logger_.reset();
    flushes_.reset();
  }
}

void spdlog_logger::log(int level, source_location_s location, std::string_view message) {
  if (!logger_) return;
  const auto spdlog_level = to_spdlog(level);
  // "off" is a threshold, not a level of messages: a message marked off is never written.
  if (spdlog_level == spdlog::level::off || !logger_->should_log(spdlog_level)) return;
  logger_->log(spdlog::source_loc{location.file, location.line, location.function}, spdlog_level, message);
  logged_.fetch_add(1, std::memory_order_relaxed);
  // Errors and worse reach the disk at once.
  if (spdlog_level >= spdlog::level::err) post_flush();
}

void spdlog_logger::set_level(int level) {
  if (!logger_) return;
  logger_->set_level(to_spdlog(level));
}

unsigned long long spdlog_logger::post_flush() {
  // Tickets are taken before posting: when n flushes have completed, at least one of them was
  // posted after ticket n was taken, so everything logged before that ticket is written.
  unsigned long long ticket = flush_tickets_.fetch_add(1, std::memory_order_acq_rel) + 1;
  try {
    logger_->flush();
  } catch (const std::exception &) {
    return 0;  // the pool is gone; nothing will be written any more
  }
  return ticket;
}

void spdlog_logger::flush_periodically() {
  unsigned long long flushed = 0;
  std::unique_lock<std::mutex> lock(flusher_mutex_);
  while (!flusher_wake_.wait_for(lock, flush_period, [this] { return flusher_stopping_; })) {
    const unsigned long long logged = logged_.load(std::memory_order_relaxed);
    if (logged == flushed) continue;
    flushed = logged;
    lock.unlock();
    post_flush();  // may wait while the queue is full: not under the lock stop_flusher takes
    lock.lock();
  }
}

void spdlog_logger::stop_flusher() {
  if (!flusher_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(flusher_mutex_);
    flusher_stopping_ = true;
  }
  flusher_wake_.notify_all();
  flusher_.join();
}

void spdlog_logger::flush() {
  if (!logger_) return;
  unsigned long long ticket = post_flush();
  if (ticket == 0 || std::this_thread::get_id() == writer_thread_.load()) return;
  const auto deadline = std::chrono::steady_clock::now() + flush_wait_limit;
  while (flushes_->completed() < ticket && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace logger
