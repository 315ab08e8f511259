// The application log as a process sees it: one start, its settings, the daily file's lines,
// level handling, shutdown, flush returning only when the lines are on disk, and lines reaching
// the disk within a second while the program runs. Each case runs in a child process, because
// the log can be started once per process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "child_process.h"
#include "log_test_files.h"
#include "logger/logger.h"
#include "time_scale.h"
#include "wait_for_file.h"

namespace fs = std::filesystem;
using log_test::read_lines;

namespace {

logger::logger_config_s file_only(const std::string &folder, int level = 1) {
  logger::logger_config_s config;
  config.base_name = "VelkClient";
  config.log_dir = folder;
  config.level = level;
  config.console_sink = false;
  config.file_sink = true;
  config.max_files = 30;
  return config;
}

struct parsed_line {
  std::string date, level, file, message;
};

// "[2025-01-31 10:11:12.345] [info] [logger_test.cpp:42] message"
bool parse(const std::string &line, parsed_line &out) {
  static const std::regex pattern(
      R"(^\[(\d{4}-\d{2}-\d{2}) \d{2}:\d{2}:\d{2}\.\d{3}\] \[([a-z]+)\] \[([^:\]]+):\d+\] (.*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, pattern)) return false;
  out = {m[1], m[2], m[3], m[4]};
  return true;
}

}  // namespace

CHILD_ROLE(log_lifecycle) {
  logger::log(2, LOGGER_HERE, "lifecycle: before start");
  logger::init_logger(file_only(args.at(0)));
  logger::init_logger(file_only(args.at(1), 5));  // a second start changes nothing
  LOGGER_TRACE("lifecycle: below the level");
  LOGGER_DEBUG("lifecycle: debug {}", 1);
  logger::log(7, LOGGER_HERE, "lifecycle: level seven");
  logger::log(-1, LOGGER_HERE, "lifecycle: level minus one");
  LOGGER_WARN("lifecycle: warning");
  LOGGER_ERROR("lifecycle: error");
  logger::instance()->set_level(42);  // counts as information
  LOGGER_DEBUG("lifecycle: debug after set_level");
  LOGGER_INFO("lifecycle: info after set_level");
  logger::shutdown();
  if (logger::instance()) return 3;  // no logger after shutdown
  logger::init_logger(file_only(args.at(1)));
  logger::log(5, LOGGER_HERE, "lifecycle: after shutdown");
  return logger::instance() ? 4 : 0;
}

TEST(application_log, writes_one_daily_file_with_its_line_format_from_the_first_start_until_shutdown) {
  const fs::path first = log_test::root() + "/first/logs";
  const fs::path second = log_test::root() + "/second/logs";
  ASSERT_EQ(test_support::run_child("log_lifecycle", {first.string(), second.string()}), 0);

  const fs::path file = first / ("VelkClient_" + log_test::local_date() + ".log");
  const auto lines = read_lines(file);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"debug", "lifecycle: debug 1"},        {"info", "lifecycle: level seven"},
      {"info", "lifecycle: level minus one"}, {"warning", "lifecycle: warning"},
      {"error", "lifecycle: error"},          {"info", "lifecycle: info after set_level"}};
  ASSERT_EQ(lines.size(), expected.size()) << file;
  for (size_t i = 0; i < lines.size(); ++i) {
    parsed_line line;
    ASSERT_TRUE(parse(lines[i], line)) << lines[i];
    EXPECT_EQ(line.date, log_test::local_date());
    EXPECT_EQ(line.file, "logger_test.cpp");
    EXPECT_EQ(line.level, expected[i].first);
    EXPECT_EQ(line.message, expected[i].second);
  }
  EXPECT_FALSE(fs::exists(second));
}

CHILD_ROLE(log_at_every_level) {
  logger::init_logger(file_only(args.at(0), std::stoi(args.at(1))));
  for (int level = 0; level <= 6; ++level) logger::log(level, LOGGER_HERE, "L" + std::to_string(level));
  logger::shutdown();
  return 0;
}

TEST(application_log, writes_messages_from_the_configured_level_on_and_treats_unknown_levels_as_information) {
  struct case_s {
    int level;
    std::vector<std::string> written;
  };
  const case_s cases[] = {{0, {"L0", "L1", "L2", "L3", "L4", "L5"}},
                          {1, {"L1", "L2", "L3", "L4", "L5"}},
                          {4, {"L4", "L5"}},
                          {7, {"L2", "L3", "L4", "L5"}},
                          {-1, {"L2", "L3", "L4", "L5"}},
                          {6, {}}};
  for (const case_s &c : cases) {
    const fs::path folder = log_test::root() + "/level" + std::to_string(c.level);
    ASSERT_EQ(test_support::run_child("log_at_every_level", {folder.string(), std::to_string(c.level)}), 0);
    std::vector<std::string> messages;
    for (const std::string &line : read_lines(folder / ("VelkClient_" + log_test::local_date() + ".log"))) {
      parsed_line parsed;
      ASSERT_TRUE(parse(line, parsed)) << line;
      messages.push_back(parsed.message);
    }
    EXPECT_EQ(messages, c.written) << "configured level " << c.level;
  }
}

CHILD_ROLE(log_with_defaults) {
  if (chdir(args.at(0).c_str()) != 0) return 2;
  logger::logger_config_s config;
  config.console_sink = false;
  config.file_sink = args.at(1) == "file";
  logger::init_logger(config);
  LOGGER_INFO("defaults: written");
  logger::shutdown();
  return 0;
}

TEST(application_log, empty_names_mean_app_files_in_logs_under_the_working_folder_and_no_sink_writes_nothing) {
  const fs::path with_file = log_test::root() + "/work_file";
  const fs::path without = log_test::root() + "/work_none";
  fs::create_directories(with_file);
  fs::create_directories(without);

  ASSERT_EQ(test_support::run_child("log_with_defaults", {with_file.string(), "file"}), 0);
  const auto lines = read_lines(with_file / "logs" / ("app_" + log_test::local_date() + ".log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("defaults: written"), std::string::npos);

  ASSERT_EQ(test_support::run_child("log_with_defaults", {without.string(), "none"}), 0);
  EXPECT_TRUE(fs::is_empty(without));
}

CHILD_ROLE(log_with_broken_folder) {
  if (!std::freopen(args.at(1).c_str(), "w", stderr)) return 2;
  logger::init_logger(file_only(args.at(0)));
  LOGGER_ERROR("broken: nowhere to go");
  logger::flush();
  logger::shutdown();
  return 0;
}

TEST(application_log, a_log_that_cannot_start_says_so_once_and_the_program_runs_on_silently) {
  const fs::path blocker = log_test::root() + "/not_a_folder";
  std::ofstream(blocker) << "x";
  const std::string cases[] = {(blocker / "logs").string(), std::string("\xff\xfe/logs")};
  int index = 0;
  for (const std::string &folder : cases) {
    const fs::path errors = log_test::root() + "/stderr" + std::to_string(index++) + ".txt";
    ASSERT_EQ(test_support::run_child("log_with_broken_folder", {folder, errors.string()}), 0);
    const auto lines = read_lines(errors);
    ASSERT_EQ(lines.size(), 1u) << folder;
    EXPECT_EQ(lines[0].rfind("logger init failed: ", 0), 0u) << lines[0];
  }
}

CHILD_ROLE(log_from_many_threads) {
  const std::string folder = args.at(0);
  logger::init_logger(file_only(folder));
  constexpr int threads = 4, per_thread = 6000;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i) LOGGER_INFO("burst: thread {} message {}", t, i);
    });
  }
  for (auto &w : writers) w.join();
  LOGGER_INFO("burst: final");
  // flush() returns when everything logged before it is in the file: look at the file's end at
  // once, before the writer thread could catch up on its own.
  logger::flush();
  const fs::path file = fs::path(folder) / ("VelkClient_" + log_test::local_date() + ".log");
  std::ifstream tail(file, std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::streamoff>(tail.tellg());
  tail.seekg(size > 64 ? size - 64 : 0);
  const std::string end(std::istreambuf_iterator<char>(tail), {});
  if (end.find("burst: final\n") == std::string::npos) return 11;
  const auto lines = read_lines(file);
  return lines.size() == static_cast<size_t>(threads * per_thread + 1) ? 0 : 10;
}

TEST(application_log, a_full_queue_makes_callers_wait_instead_of_dropping_and_flush_waits_for_the_disk) {
  EXPECT_EQ(test_support::run_child("log_from_many_threads", {log_test::root() + "/burst"}), 0);
}

CHILD_ROLE(log_and_run_on) {
  logger::init_logger(file_only(args.at(0)));
  LOGGER_INFO("running: an information line");
  LOGGER_DEBUG("running: a debug line");
  std::ofstream(args.at(1)) << "logged";
  for (;;) pause();  // until killed: nothing ends or flushes the log but the log itself
}

// A program that runs for minutes and then dies at once (killed, or a crash the handler cannot
// see) leaves what it logged up to a second before: lines below the error level are not kept in
// the file's buffer.
TEST(application_log, lines_below_the_error_level_reach_the_disk_within_a_second_while_the_program_runs) {
  const fs::path folder = log_test::root() + "/running";
  const fs::path logged = log_test::root() + "/running_logged";
  const pid_t child = test_support::spawn_child("log_and_run_on", {folder.string(), logged.string()});
  ASSERT_GT(child, 0);
  const bool started = test_support::wait_for_file(logged, test_support::scaled_ms(10000));
  const fs::path file = folder / ("VelkClient_" + log_test::local_date() + ".log");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(test_support::scaled_ms(3000));
  size_t lines = 0;
  while (started && std::chrono::steady_clock::now() < deadline && (lines = read_lines(file).size()) < 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(child, SIGKILL);
  test_support::wait_child(child);
  ASSERT_TRUE(started);
  EXPECT_EQ(lines, 2u) << "lines on disk while the program ran";
  const auto written = read_lines(file);
  ASSERT_EQ(written.size(), 2u) << "and after it was killed";
  parsed_line line;
  ASSERT_TRUE(parse(written[0], line)) << written[0];
  EXPECT_EQ(line.message, "running: an information line");
}
