// The daily file of the application log across midnight: a message just before and one just
// after local midnight land in the files of their own days, and the file of a new day that
// would be one too many removes the oldest.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

#include "log_test_files.h"
#include "logger/log_sinks.h"

namespace fs = std::filesystem;

namespace {

// Local time today + days at hh:mm:ss.ms.
spdlog::log_clock::time_point local_time(int days, int hour, int minute, int second, int millisecond) {
  std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_mday += days;
  day.tm_hour = hour;
  day.tm_min = minute;
  day.tm_sec = second;
  day.tm_isdst = -1;
  return spdlog::log_clock::from_time_t(std::mktime(&day)) + std::chrono::milliseconds(millisecond);
}

void write_at(spdlog::sinks::sink &sink, spdlog::log_clock::time_point when, const char *text) {
  spdlog::details::log_msg message(when, spdlog::source_loc{}, "app_logger", spdlog::level::info, text);
  sink.log(message);
  sink.flush();
}

std::string file_text(const fs::path &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(application_log_file, rotates_at_local_midnight_and_keeps_the_configured_number_of_days) {
  const fs::path folder = log_test::root() + "/data/VelkClient/logs";
  fs::create_directories(folder);
  auto daily = [&](int days) { return folder / ("VelkClient_" + log_test::local_date(days) + ".log"); };
  // 29 earlier days on disk; the sink adds today's file as the 30th.
  for (int days = -29; days <= -1; ++days) std::ofstream(daily(days)) << "old\n";

  logger::logger_config_s config;
  config.base_name = "VelkClient";
  config.log_dir = folder.string();
  config.max_files = 30;
  auto sink = logger::make_daily_file_sink(config);
  sink->set_pattern("%v");

  write_at(*sink, local_time(0, 23, 59, 59, 999), "last of today");
  write_at(*sink, local_time(1, 0, 0, 0, 0), "first of tomorrow");

  EXPECT_EQ(file_text(daily(0)), "last of today\n");
  EXPECT_EQ(file_text(daily(1)), "first of tomorrow\n");
  EXPECT_FALSE(fs::exists(daily(-29))) << "the 31st file removes the oldest";
  EXPECT_TRUE(fs::exists(daily(-28)));
}

TEST(application_log_file, appends_to_the_file_of_the_day_instead_of_replacing_it) {
  const fs::path folder = log_test::root() + "/logs";
  fs::create_directories(folder);
  const fs::path today = folder / ("app_" + log_test::local_date() + ".log");
  std::ofstream(today) << "earlier run\n";

  logger::logger_config_s config;
  config.log_dir = folder.string();
  auto sink = logger::make_daily_file_sink(config);
  sink->set_pattern("%v");
  write_at(*sink, spdlog::log_clock::now(), "this run");

  EXPECT_EQ(file_text(today), "earlier run\nthis run\n");
}
