// Starting real programs: argument vectors, exit codes, elevation, waits, termination and the
// taskkill stand-in. The children are this test program in a child role, or taskkill.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>
#include <compat/processes.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "wait_for_file.h"

namespace {

using test_support::wait_for_file;

// Parent and child roles both build their paths here, so the file handshakes below work only while
// both see the same compat_root().
std::string root_file(const std::string &name) { return std::string(compat_root()) + "/" + name; }

// A file that is missing or can't be opened reads as empty text, so a comparison against it fails
// instead of throwing.
std::string read_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// This program as the platform names it.
std::string self() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  return path;
}

std::string self_image() {
  std::string path = self();
  // With no backslash in the path, rfind gives npos, npos + 1 wraps to 0 and the whole path is
  // returned.
  return path.substr(path.rfind('\\') + 1);
}

}  // namespace

// The number is parsed as unsigned because 3221225477 is too large for an int; the cast keeps its
// 32 bits, so 0xC0000005 leaves as a negative int with the same pattern.
CHILD_ROLE(exit_with) { return static_cast<int>(std::stoul(args.at(0))); }

// Ends inside the call instead of returning from the role, so the exit code travels by the other
// way out of a program.
CHILD_ROLE(exit_process) { ExitProcess(static_cast<UINT>(std::stoul(args.at(0)))); }

CHILD_ROLE(crash) {
  if (args.at(0) == "abort") abort();
  signal(SIGSEGV, SIG_DFL);  // past any sanitizer's handler: a plain crash
  raise(SIGSEGV);
  return 0;
}

// Writes its folder and arguments, one a line, each as "[text]".
CHILD_ROLE(echo_args) {
  char folder[PATH_MAX];
  std::ofstream out(root_file("args.tmp"));
  out << '[' << (getcwd(folder, sizeof folder) ? folder : "?") << "]\n";
  for (const auto &arg : args) out << '[' << arg << "]\n";
  // The file is closed, and so flushed, before the rename. A parent polling for args.txt then
  // finds either nothing or the complete text, never a half-written file.
  out.close();
  rename(root_file("args.tmp").c_str(), root_file("args.txt").c_str());
  return 0;
}

// Neither answer is 0 or 1, so a plain success or a general failure can't pass for one of them.
CHILD_ROLE(report_elevation) { return compat_is_elevated() ? 11 : 10; }

// Exits 0 when its clock runs scaled: Sleep(2000) takes well under a second of the machine's
// time while the tick count moves on by at least 2000.
CHILD_ROLE(scaled_clock) {
  const auto start = std::chrono::steady_clock::now();
  const ULONGLONG ticks = GetTickCount64();
  Sleep(2000);
  const auto real = std::chrono::steady_clock::now() - start;
  const ULONGLONG moved = GetTickCount64() - ticks;
  // Unscaled, Sleep(2000) takes at least 2000 ms of real time, so the first test fails and the
  // role exits 1. The upper limit on the ticks catches a count that runs far ahead of the sleep.
  return real < std::chrono::milliseconds(1000) && moved >= 2000 && moved < 20000 ? 0 : 1;
}

CHILD_ROLE(sleep_long) {
  // The empty file carries the child's own pid, so a test running two of these children can wait
  // for each by itself. The sleep after it is bounded, so a child that no test ends still goes
  // away.
  std::ofstream(root_file("ready." + std::to_string(getpid())));
  Sleep(20000);
  return 0;
}

namespace {

// Starts this program with the given arguments through CreateProcessA.
PROCESS_INFORMATION start(const std::string &arguments, const char *directory = nullptr) {
  // The program path is quoted because it may hold blanks. The line is a local string because
  // CreateProcessA takes a writable buffer, hence data() below.
  std::string line = "\"" + self() + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, directory,
                             &startup, &info))
      << line << " error " << GetLastError();
  // After a failed start the handles are still null, which finish() turns into 0xDEAD. Otherwise
  // the caller owns both handles and must close them or pass them to finish().
  return info;
}

// Waits for the child, takes its exit code and closes both handles, so info must not be used
// afterwards. 0xDEAD stands for a child that never started; no test expects that code.
DWORD finish(const PROCESS_INFORMATION &info) {
  if (!info.hProcess) return 0xDEAD;
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return code;
}

// Starts this program through ShellExecuteExA and returns its exit code.
DWORD shell_run(const char *verb, const std::string &parameters) {
  std::string file = self();
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  // Without SEE_MASK_NOCLOSEPROCESS no process handle comes back, and there would be nothing to
  // wait on or to read the code from.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NO_CONSOLE;
  info.lpVerb = verb;
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  EXPECT_TRUE(ShellExecuteExA(&info)) << parameters;
  // A value above 32 in hInstApp means success; smaller ones are error codes.
  EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
  if (!info.hProcess) return 0xDEAD;
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  return code;
}

// Signal 0 only asks whether the pid exists. A zombie still holds its pid, so kill succeeds for
// it, and ESRCH appears only once the process has been waited for.
bool reaped(DWORD pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// The name becomes part of the test's name, so it must be unique in its list and use only letters,
// digits and underscores.
struct exit_case {
  const char *name;
  const char *arguments;
  DWORD code;
};

void PrintTo(const exit_case &c, std::ostream *out) { *out << c.name; }

class exit_codes : public testing::TestWithParam<exit_case> {};

// A host wait status keeps 8 bits of an exit code: 1000 would come back as 232 and 1001 as 233.
// These cases pass only if the full value reaches the parent by another way.
TEST_P(exit_codes, reach_the_parent_with_all_their_bits) {
  EXPECT_EQ(finish(start(GetParam().arguments)), GetParam().code) << "CreateProcess";
  EXPECT_EQ(shell_run("open", GetParam().arguments), GetParam().code) << "ShellExecuteEx";
}

// The last three cases expect one and the same value, 0xC0000005: once returned as a plain number,
// once from SIGSEGV and once from abort().
INSTANTIATE_TEST_SUITE_P(processes, exit_codes,
                         testing::Values(exit_case{"zero", "--child=exit_with 0", 0},
                                         exit_case{"small", "--child=exit_with 32", 32},
                                         exit_case{"bad_arguments", "--child=exit_with 1000", 1000},
                                         exit_case{"bad_package", "--child=exit_with 1001", 1001},
                                         exit_case{"already_running", "--child=exit_process 1002", 1002},
                                         exit_case{"no_device", "--child=exit_with 1003", 1003},
                                         exit_case{"full_width", "--child=exit_with 3221225477", 0xC0000005u},
                                         exit_case{"segmentation_fault", "--child=crash segv", STATUS_ACCESS_VIOLATION},
                                         exit_case{"abort", "--child=crash abort", STATUS_ACCESS_VIOLATION}),
                         [](const testing::TestParamInfo<exit_case> &info) { return std::string(info.param.name); });

struct split_case {
  const char *name;
  const char *command_tail;
  const char *seen;  // the child's arguments, each as "[text]\n"
};

void PrintTo(const split_case &c, std::ostream *out) { *out << c.name; }

class command_lines : public testing::TestWithParam<split_case> {};

TEST_P(command_lines, are_split_once_by_the_platforms_rules) {
  std::string line = std::string("--child=echo_args ") + GetParam().command_tail;
  // The folder is passed in the platform's form, but the child reports getcwd() in the host's
  // form, so the expected first line is compat_root() unchanged.
  EXPECT_EQ(finish(start(line, compat::platform_path(compat_root()).c_str())), 0u);
  std::string expected = "[" + std::string(compat_root()) + "]\n" + GetParam().seen;
  EXPECT_EQ(read_text(root_file("args.txt")), expected);
}

// Backslashes count as escapes only in front of a quote. In "a\\" b the two become one and the
// quote still closes, giving [a\] and [b]; in a\"b the quote is literal; a\\b keeps both. In
// no_shell only the blanks split, and $HOME, the backticks, > and | arrive as typed.
INSTANTIATE_TEST_SUITE_P(processes, command_lines,
                         testing::Values(split_case{"blanks", "a  b\tc", "[a]\n[b]\n[c]\n"},
                                         split_case{"quoted", "\"a b\" c", "[a b]\n[c]\n"},
                                         split_case{"empty_quoted", "\"\" x", "[]\n[x]\n"},
                                         split_case{"backslashes_before_letters", "a\\\\b c\\", "[a\\\\b]\n[c\\]\n"},
                                         split_case{"escaped_quote", "a\\\"b", "[a\"b]\n"},
                                         split_case{"backslashes_before_closing_quote", "\"a\\\\\" b", "[a\\]\n[b]\n"},
                                         split_case{"doubled_quote_in_quotes", "\"a\"\"b\"", "[a\"b]\n"},
                                         split_case{"no_shell", "$HOME;echo `id` > x | y",
                                                    "[$HOME;echo]\n[`id`]\n[>]\n[x]\n[|]\n[y]\n"},
                                         split_case{"driver_install", "/add-driver \"Z:\\x y\\a.inf\" /install",
                                                    "[/add-driver]\n[Z:\\x y\\a.inf]\n[/install]\n"}),
                         [](const testing::TestParamInfo<split_case> &info) { return std::string(info.param.name); });

TEST(processes, a_scaled_clock_reaches_the_child_through_its_environment) {
  ASSERT_TRUE(SetEnvironmentVariableA("COMPAT_CLOCK_SCALE", "20"));
  PROCESS_INFORMATION child = start("--child=scaled_clock");
  // The child received its environment when it was started, so the variable can be cleared before
  // the wait. It must be cleared before the second start, which expects the unscaled clock.
  SetEnvironmentVariableA("COMPAT_CLOCK_SCALE", nullptr);
  EXPECT_EQ(finish(child), 0u);
  EXPECT_EQ(finish(start("--child=scaled_clock")), 1u) << "without the setting the machine's clock holds";
}

TEST(processes, shell_execute_parameters_and_win_exec_split_the_same_way) {
  EXPECT_EQ(shell_run(nullptr, "--child=echo_args /add-driver \"Z:\\x y\\a.inf\" /install"), 0u);
  char folder[PATH_MAX];
  std::string here = getcwd(folder, sizeof folder);
  EXPECT_EQ(read_text(root_file("args.txt")), "[" + here + "]\n[/add-driver]\n[Z:\\x y\\a.inf]\n[/install]\n");
  // WinExec returns no handle to wait on, so the test waits for the file instead. The one left by
  // the previous child has to go first, or the wait would end at once on old text.
  unlink(root_file("args.txt").c_str());

  std::string line = "\"" + self() + "\" --child=echo_args \"one two\" three";
  // WinExec reports success with a value above 31.
  EXPECT_GT(WinExec(line.c_str(), SW_SHOW), 31u);
  ASSERT_TRUE(wait_for_file(root_file("args.txt")));
  EXPECT_EQ(read_text(root_file("args.txt")), "[" + here + "]\n[one two]\n[three]\n");
}

TEST(processes, runas_elevates_the_child_and_open_does_not) {
  EXPECT_EQ(shell_run("runas", "--child=report_elevation"), 11u);
  EXPECT_EQ(shell_run("open", "--child=report_elevation"), 10u);
  // An elevated parent: "open" still starts the child plain; CreateProcess passes elevation on.
  setenv("COMPAT_ELEVATED", "1", 1);
  EXPECT_EQ(shell_run("open", "--child=report_elevation"), 10u);
  EXPECT_EQ(finish(start("--child=report_elevation")), 11u);
  unsetenv("COMPAT_ELEVATED");
  EXPECT_EQ(finish(start("--child=report_elevation")), 10u);
}

TEST(processes, wait_times_out_then_terminate_ends_with_the_given_code) {
  PROCESS_INFORMATION info = start("--child=sleep_long");
  ASSERT_NE(info.hProcess, nullptr);
  // Once the ready file exists the child is in its long sleep, so the short wait below must time
  // out.
  ASSERT_TRUE(wait_for_file(root_file("ready." + std::to_string(info.dwProcessId))));
  ULONGLONG begin = GetTickCount64();
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GE(GetTickCount64() - begin, 100u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  HANDLE both[2] = {info.hThread, info.hProcess};
  // FALSE asks for either handle and 0 only polls, so a timeout shows that neither the thread nor
  // the process is signalled yet.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_TRUE(TerminateProcess(info.hProcess, 4321));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 4321u);
  // The process handle is still open here: the exit code stays readable through it although the
  // pid is already released.
  EXPECT_TRUE(reaped(info.dwProcessId)) << "no zombie";
  EXPECT_FALSE(TerminateProcess(info.hProcess, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

TEST(processes, child_whose_handles_are_closed_at_once_leaves_no_zombie) {
  PROCESS_INFORMATION info = start("--child=exit_with 5");
  ASSERT_NE(info.hProcess, nullptr);
  // Both handles go before anyone waits on the child, so it has to be reaped without help from the
  // test.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  bool gone = false;
  // Polls for up to 2000 times 5 ms, about 10 seconds.
  for (int i = 0; i < 2000 && !gone; ++i) {
    gone = reaped(info.dwProcessId);
    if (!gone) usleep(5000);
  }
  EXPECT_TRUE(gone);
}

TEST(processes, program_started_without_compat_leaves_its_full_code_to_take) {
  // As a Qt process starter does: the host's own spawn, which keeps only 8 bits of the code.
  setenv("COMPAT_EXIT_REPORT", "1", 1);
  pid_t child = test_support::spawn_child("exit_with", {"1001"});
  unsetenv("COMPAT_EXIT_REPORT");
  // The host's status gives 1001 & 0xFF = 233, while the report taken below still holds 1001.
  EXPECT_EQ(test_support::wait_child(child), 1001 & 0xFF);
  DWORD code = 0;
  EXPECT_EQ(compat_take_exit_code(static_cast<DWORD>(child), &code), 1);
  EXPECT_EQ(code, 1001u);
  EXPECT_EQ(compat_take_exit_code(static_cast<DWORD>(child), &code), 0) << "taken once";

  child = test_support::spawn_child("crash", {"abort"});
  // wait_child gives a death by signal as 128 plus the signal's number.
  EXPECT_EQ(test_support::wait_child(child), 128 + SIGABRT);
  EXPECT_EQ(compat_take_exit_code(static_cast<DWORD>(child), &code), 0) << "a crash leaves no report";
}

// This test program runs from the same image as the children, so the test relies on taskkill
// passing it over, both when it ends the copies and when it finds none.
TEST(taskkill, ends_every_running_copy_of_the_image_and_says_when_none_ran) {
  PROCESS_INFORMATION first = start("--child=sleep_long"), second = start("--child=sleep_long");
  ASSERT_TRUE(wait_for_file(root_file("ready." + std::to_string(first.dwProcessId))));
  ASSERT_TRUE(wait_for_file(root_file("ready." + std::to_string(second.dwProcessId))));

  // Found by its bare name in compat's program folder; the image name matches without regard to case.
  std::string image = self_image();
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (auto &c : image) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string line = "taskkill /f /im " + image;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION killer{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, &killer));
  EXPECT_EQ(finish(killer), 0u);
  EXPECT_EQ(finish(first), 1u) << "a forced end reads as exit code 1";
  EXPECT_EQ(finish(second), 1u);

  PROCESS_INFORMATION again{};
  line = "taskkill /f /im " + self_image();
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &again));
  // finish() has already seen both children end, so no copy is left to match and taskkill answers
  // 128.
  EXPECT_EQ(finish(again), 128u);
}

}  // namespace
