#include "logger.h"

#include <atomic>
#include <mutex>

#include <spdlog/details/registry.h>
#include <spdlog/spdlog.h>

#include "spdlog_logger.h"

namespace logger {

namespace {

std::once_flag started;

// The process-wide logger, released at exit. spdlog's registry is created first so that it is
// destroyed after the logger, whose destructor still unregisters from it.
std::shared_ptr<logger_i> &process_logger() {
  [[maybe_unused]] static auto &registry = spdlog::details::registry::instance();
  static std::shared_ptr<logger_i> holder;
  return holder;
}

// What log() reads: no lock on the logging path. Written once by the start, cleared by shutdown.
std::atomic<logger_i *> active{nullptr};

void start(const logger_config_s &config) {
  std::call_once(started, [&config] {
    auto created = std::make_shared<spdlog_logger>();
    created->init(config);
    process_logger() = created;
    active.store(created.get(), std::memory_order_release);
  });
}

}  // namespace

int clamp_level(int level) { return level >= 0 && level <= 6 ? level : 2; }

void init_logger(const logger_config_s &config) { start(config); }

void init_logger_named(std::string base_name) {
  logger_config_s config;
  config.base_name = std::move(base_name);
  start(config);
}

std::shared_ptr<logger_i> instance() {
  start(logger_config_s{});
  return process_logger();
}

void log(int level, source_location_s location, std::string_view message) {
  logger_i *target = active.load(std::memory_order_acquire);
  if (!target) return;
  target->log(level, location, message);
}

void flush() {
  if (logger_i *target = active.load(std::memory_order_acquire)) target->flush();
}

void shutdown() {
  if (logger_i *target = active.load(std::memory_order_acquire)) target->flush();
  active.store(nullptr, std::memory_order_release);
  process_logger().reset();
  spdlog::drop_all();
  spdlog::shutdown();
}

}  // namespace logger
