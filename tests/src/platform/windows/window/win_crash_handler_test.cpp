// The crash handler in processes that really fault: its log lines are on disk before the
// process ends, the dump file is named by the local time in <data>/VelkClient/dmp and holds the
// fault, and a dump that could not be written is reported as such and not left behind.
#include <gtest/gtest.h>

#include <QDateTime>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <windows.h>
#include <dbghelp.h>

#include "child_process.h"
#include "logger/logger.h"
#include "platform/platform_adapter_i.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> read_lines(const fs::path &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> log_messages(const fs::path &data) {
  std::vector<std::string> messages;
  for (const auto &entry : fs::directory_iterator(data / "VelkClient" / "logs")) {
    for (const std::string &line : read_lines(entry.path())) {
      const size_t end = line.find("] ", line.find("] [", line.find("] [") + 3) + 1);
      messages.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
  }
  return messages;
}

std::vector<fs::path> dump_files(const fs::path &data) {
  std::vector<fs::path> files;
  const fs::path folder = data / "VelkClient" / "dmp";
  if (!fs::is_directory(folder)) return files;
  for (const auto &entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

}  // namespace

// args: data folder, "write" | "write_on_worker" | "divide", "normal" | "dmp_is_a_file" | "disk_limit"
// A real hardware fault: the undefined-behaviour sanitizer would otherwise stop the program
// before the processor raises it.
__attribute__((no_sanitize("undefined"))) static void divide_by_zero() {
  volatile int dividend = 7, zero = 0;
  volatile int result = dividend / zero;
  (void)result;
}

CHILD_ROLE(faulting_program) {
  const fs::path data = args.at(0);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  platform::platform_adapter()->install_crash_handler();  // before the log, as main() does
  fs::create_directories(data / "VelkClient" / "logs");
  logger::logger_config_s config;
  config.base_name = "VelkClient";
  config.log_dir = (data / "VelkClient" / "logs").string();
  config.console_sink = false;
  logger::init_logger(config);
  LOGGER_INFO("faulting_program: started");

  if (args.at(2) == "dmp_is_a_file") std::ofstream(data / "VelkClient" / "dmp") << "in the way";
  if (args.at(2) == "disk_limit") {
    // Room for the log lines, not for the dump.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{3000, 3000};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  auto write_to_0x10 = [] {
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int *>(address) = 1;
  };
  if (args.at(1) == "write") {
    write_to_0x10();
  } else if (args.at(1) == "write_on_worker") {
    std::thread worker([&] {
      std::ofstream(data / "worker_thread_id") << GetCurrentThreadId();
      write_to_0x10();
    });
    worker.join();
  } else {
    divide_by_zero();
  }
  return 0;
}

TEST(crash_handler, logs_the_fault_writes_a_dump_named_by_the_local_time_and_ends_the_process) {
  struct case_s {
    const char *fault;
    int signal;
    const char *code;
    const char *access_line;  // null: none expected
  };
  const case_s cases[] = {
      {"write", SIGSEGV, "0xC0000005", "crash_handler: ACCESS_VIOLATION type=WRITE, target_addr=0x0000000000000010"},
      {"write_on_worker", SIGSEGV, "0xC0000005",
       "crash_handler: ACCESS_VIOLATION type=WRITE, target_addr=0x0000000000000010"},
      {"divide", SIGFPE, "0xC0000094", nullptr},
  };
  for (const case_s &c : cases) {
    const fs::path data = fs::path(std::getenv("COMPAT_ROOT")) / (std::string("data_") + c.fault);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_EQ(test_support::run_child("faulting_program", {data.string(), c.fault, "normal"}), 128 + c.signal);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const auto dumps = dump_files(data);
    ASSERT_EQ(dumps.size(), 1u) << c.fault;
    const std::string name = dumps[0].filename().string();
    ASSERT_TRUE(std::regex_match(name, std::regex(R"(\d{14}\.dmp)"))) << name;
    const QDateTime named = QDateTime::fromString(QString::fromStdString(name.substr(0, 14)), "yyyyMMddhhmmss");
    EXPECT_TRUE(named >= before.addMSecs(-before.time().msec()) && named <= after) << name;

    std::ifstream dump(dumps[0], std::ios::binary);
    MINIDUMP_HEADER header{};
    dump.read(reinterpret_cast<char *>(&header), sizeof header);
    EXPECT_EQ(header.Signature, MINIDUMP_SIGNATURE);
    EXPECT_EQ(header.Flags, static_cast<ULONG64>(MiniDumpWithIndirectlyReferencedMemory));
    MINIDUMP_DIRECTORY first{};
    dump.read(reinterpret_cast<char *>(&first), sizeof first);
    ASSERT_EQ(first.StreamType, static_cast<ULONG32>(ExceptionStream));
    MINIDUMP_EXCEPTION_STREAM exception{};
    dump.seekg(first.Location.Rva);
    dump.read(reinterpret_cast<char *>(&exception), sizeof exception);
    EXPECT_EQ(exception.ExceptionRecord.ExceptionCode, std::stoul(c.code, nullptr, 16));

    const auto messages = log_messages(data);
    // The handler runs on the faulting thread and names it.
    std::string faulting_thread = R"(\d+)";
    if (fs::exists(data / "worker_thread_id")) std::ifstream(data / "worker_thread_id") >> faulting_thread;
    const std::regex caught("crash_handler: unhandled exception caught, code=" + std::string(c.code) +
                            R"(, addr=0x[0-9A-F]{16}, thread=)" + faulting_thread + ", generating minidump");
    // The handler was installed before the log started, so its own line was dropped.
    ASSERT_GE(messages.size(), 1u);
    size_t at = 0;
    EXPECT_EQ(messages[at++], "faulting_program: started");
    ASSERT_LT(at, messages.size());
    EXPECT_TRUE(std::regex_match(messages[at++], caught)) << messages[at - 1];
    if (c.access_line) {
      ASSERT_LT(at, messages.size());
      EXPECT_EQ(messages[at++], c.access_line);
    }
    ASSERT_LT(at, messages.size());
    EXPECT_EQ(messages[at++], "minidump written to: " + dumps[0].string());
    EXPECT_EQ(at, messages.size());
  }
}

TEST(crash_handler, reports_a_dump_only_when_it_was_written_and_leaves_no_partial_file) {
  struct case_s {
    const char *setup;
    const char *line;  // the last log line
    bool dump_folder_is_file;
  };
  const case_s cases[] = {
      {"dmp_is_a_file", "failed to create dump file: ", true},
      {"disk_limit", "failed to write minidump: ", false},
  };
  for (const case_s &c : cases) {
    const fs::path data = fs::path(std::getenv("COMPAT_ROOT")) / (std::string("data_") + c.setup);
    EXPECT_EQ(test_support::run_child("faulting_program", {data.string(), "write", c.setup}), 128 + SIGSEGV);
    const auto messages = log_messages(data);
    ASSERT_FALSE(messages.empty()) << c.setup;
    EXPECT_EQ(messages.back().rfind(c.line, 0), 0u) << messages.back();
    for (const std::string &m : messages) EXPECT_EQ(m.find("minidump written"), std::string::npos) << m;
    if (c.dump_folder_is_file) {
      EXPECT_TRUE(fs::is_regular_file(data / "VelkClient" / "dmp"));
    } else {
      EXPECT_TRUE(dump_files(data).empty());
    }
  }
}
