// The application log. Levels: 0 trace, 1 debug, 2 information, 3 warning, 4 error,
// 5 critical, 6 off; any other value counts as 2. Messages start with the component name and a
// colon ("device_manager: ...") and are formatted by the caller, usually through the LOGGER_*
// macros below, which also pass the call site.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "logger_config.h"
#include "logger_i.h"

namespace logger {

// Starts the process-wide log once; every later call does nothing, whatever it is given.
void init_logger(const logger_config_s &config);
// The same start with default settings and this base name.
void init_logger_named(std::string base_name);
// The process-wide logger; starts it with default settings when nothing has yet.
std::shared_ptr<logger_i> instance();
// Hands one message to the process-wide logger; does nothing before the start or after shutdown.
void log(int level, source_location_s location, std::string_view message);
// Writes out everything logged so far and returns when it is on disk (bounded wait); nothing
// before the start. The crash handler calls it before the process ends.
void flush();
// Flushes and ends the log for the rest of the process: it cannot be started again.
void shutdown();
// The level when it lies in 0..6, else 2.
int clamp_level(int level);

}  // namespace logger

#if defined(_MSC_VER)
#define LOGGER_FUNCTION __FUNCSIG__
#else
#define LOGGER_FUNCTION __PRETTY_FUNCTION__
#endif

// The call site, as logger::log expects it.
#define LOGGER_HERE (::logger::source_location_s{__FILE__, __LINE__, LOGGER_FUNCTION})

// LOGGER_INFO("device_manager: opened {}", name): formats with fmt and logs at that level.
#define LOGGER_LOG(level, ...) ::logger::log((level), LOGGER_HERE, ::fmt::format(__VA_ARGS__))
#define LOGGER_TRACE(...) LOGGER_LOG(0, __VA_ARGS__)
#define LOGGER_DEBUG(...) LOGGER_LOG(1, __VA_ARGS__)
#define LOGGER_INFO(...) LOGGER_LOG(2, __VA_ARGS__)
#define LOGGER_WARN(...) LOGGER_LOG(3, __VA_ARGS__)
#define LOGGER_ERROR(...) LOGGER_LOG(4, __VA_ARGS__)
#define LOGGER_CRITICAL(...) LOGGER_LOG(5, __VA_ARGS__)
