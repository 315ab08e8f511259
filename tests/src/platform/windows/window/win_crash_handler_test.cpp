// The crash handler in processes that really fault: its log lines are on disk before the
// process ends, the dump file is named by the local time in <data>/VelkClient/dmp and holds the
// fault and the faulting thread, a dump that could not be written is reported as such and not
// left behind, and a fault under a lock the handler needs (the allocator's, compat's handle
// table) still ends the process in bounded time, with a dump where one can be written.
#include <gtest/gtest.h>

#include <QDateTime>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#include <windows.h>
#include <dbghelp.h>

#include <compat/compat.h>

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

// Under ThreadSanitizer a report ends the program at once: a handler that calls what a signal
// handler must not (malloc, locks) then ends with the sanitizer's code, not by its fault.
extern "C" const char *__tsan_default_options() { return "halt_on_error=1"; }

// The sanitizers bring their own allocator: glibc's arena lock is then not the one the handler's
// allocations take.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool glibc_allocator = false;
#else
constexpr bool glibc_allocator = true;
#endif

// A real hardware fault: the undefined-behaviour sanitizer would otherwise stop the program
// before the processor raises it.
__attribute__((no_sanitize("undefined"))) static void divide_by_zero() {
  volatile int dividend = 7, zero = 0;
  volatile int result = dividend / zero;
  (void)result;
}

static void write_to_0x10() {
  volatile uintptr_t address = 0x10;
  *reinterpret_cast<volatile int *>(address) = 1;
}

static ssize_t faulting_write(void *, const char *, size_t) {
  write_to_0x10();
  return -1;
}

// A fault inside the allocator: stderr becomes a stream whose writes fault, and malloc_stats
// prints each arena's figures to stderr while it holds that arena's lock. So the fault comes on
// the main thread with glibc's main arena locked, as a crash inside malloc leaves it.
static void fault_inside_malloc() {
  cookie_io_functions_t io{nullptr, faulting_write, nullptr, nullptr};
  FILE *faulting = fopencookie(nullptr, "w", io);
  setvbuf(faulting, nullptr, _IONBF, 0);
  stderr = faulting;
  malloc_stats();
  // AddressSanitizer answers malloc_stats itself, without stderr: the fault comes here instead.
  write_to_0x10();
}

// args: data folder, the fault, "normal" | "dmp_is_a_file" | "disk_limit"
// Faults: "write" (address 0x10 on the main thread), "write_on_worker", "divide",
// "under_handle_lock" (while compat's handle table is locked), "inside_malloc".
CHILD_ROLE(faulting_program) {
  const fs::path data = args.at(0);
  const std::string fault = args.at(1);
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
  auto faulting_thread = [&] { std::ofstream(data / "faulting_thread_id") << GetCurrentThreadId(); };
  if (fault == "write_on_worker") {
    std::thread worker([&] {
      faulting_thread();
      write_to_0x10();
    });
    worker.join();
    return 0;
  }
  faulting_thread();
  if (fault == "write") write_to_0x10();
  if (fault == "under_handle_lock") compat_with_handle_table_locked([](void *) { write_to_0x10(); }, nullptr);
  if (fault == "inside_malloc") fault_inside_malloc();
  divide_by_zero();
  return 0;
}

namespace {

std::string faulting_thread_of(const fs::path &data) {
  std::string id;
  std::ifstream(data / "faulting_thread_id") >> id;
  return id;
}

// Checks a dump's header and its exception stream: the code and the faulting thread.
void expect_dump_of(const fs::path &file, const std::string &code, const std::string &thread) {
  std::ifstream dump(file, std::ios::binary);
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
  EXPECT_EQ(exception.ExceptionRecord.ExceptionCode, std::stoul(code, nullptr, 16));
  EXPECT_EQ(std::to_string(exception.ThreadId), thread);
}

}  // namespace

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

    expect_dump_of(dumps[0], c.code, faulting_thread_of(data));

    const auto messages = log_messages(data);
    // The handler names the faulting thread, whichever thread runs it.
    const std::regex caught("crash_handler: unhandled exception caught, code=" + std::string(c.code) +
                            R"(, addr=0x[0-9A-F]{16}, thread=)" + faulting_thread_of(data) + ", generating minidump");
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

// A fault under a lock that the handler's work needs never leaves a hung process: the handler's
// work has a deadline, after which the process ends anyway with the fault's status. The log and
// the dump are written wherever the held lock is not in their way.
TEST(crash_handler, a_fault_under_a_lock_the_handler_needs_still_ends_the_process_in_bounded_time) {
  struct case_s {
    const char *name;
    const char *fault;
    const char *tunables;  // GLIBC_TUNABLES of the faulting program, or null
    bool logged;           // the handler's lines are in the log
    bool dumped;           // a whole dump was written
  };
  const case_s cases[] = {
      // The faulting thread holds the main arena; the handler allocates from an arena of its own.
      {"inside_malloc", "inside_malloc", nullptr, true, true},
      // One arena for every thread: the handler's first allocation waits for the faulting
      // thread's lock until the deadline, so nothing is written.
      {"inside_malloc_one_arena", "inside_malloc", "glibc.malloc.arena_max=1", !glibc_allocator, !glibc_allocator},
      // The log is written; the dump's file handle waits for the handle table until the deadline.
      {"under_handle_lock", "under_handle_lock", nullptr, true, false},
  };
  for (const case_s &c : cases) {
    const fs::path data = fs::path(std::getenv("COMPAT_ROOT")) / (std::string("data_") + c.name);
    if (c.tunables) setenv("GLIBC_TUNABLES", c.tunables, 1);
    const auto begin = std::chrono::steady_clock::now();
    const int status = test_support::run_child("faulting_program", {data.string(), c.fault, "normal"});
    const auto took = std::chrono::steady_clock::now() - begin;
    unsetenv("GLIBC_TUNABLES");
    EXPECT_EQ(status, 128 + SIGSEGV) << c.name;
    EXPECT_LT(took, std::chrono::seconds(15)) << c.name;

    const auto messages = log_messages(data);
    const auto line = [&](const std::string &start) {
      for (const std::string &m : messages)
        if (m.rfind(start, 0) == 0) return true;
      return false;
    };
    EXPECT_EQ(line("crash_handler: unhandled exception caught, code=0xC0000005"), c.logged) << c.name;
    if (c.logged) {
      EXPECT_TRUE(line("crash_handler: unhandled exception caught, code=0xC0000005, addr=0x")) << c.name;
      const std::string thread = "thread=" + faulting_thread_of(data) + ", generating minidump";
      bool named = false;
      for (const std::string &m : messages) named = named || m.find(thread) != std::string::npos;
      EXPECT_TRUE(named) << c.name << ": the faulting thread is named";
    }
    const auto dumps = dump_files(data);
    if (c.dumped) {
      EXPECT_EQ(dumps.size(), 1u) << c.name;
      if (dumps.size() != 1) continue;
      expect_dump_of(dumps[0], "0xC0000005", faulting_thread_of(data));
      EXPECT_TRUE(line("minidump written to: " + dumps[0].string())) << c.name;
    } else {
      // The handler may have created the file before the lock stopped it; nothing is in it.
      for (const fs::path &dump : dumps) EXPECT_EQ(fs::file_size(dump), 0u) << dump;
      EXPECT_FALSE(line("minidump written")) << c.name;
    }
  }
}
