// Start-up time of the camera application: from starting Vistorra.exe to its main window's first
// show, which the program reports with the log line "Application initialized successfully" on
// its console. The consent keys are present (no dialog), no camera is plugged, the display is a
// private Xvfb. Each repetition starts the program on a fresh machine root and ends it once the
// line came. The budget is 1.5 s for the median of 5 runs; the ratio median / budget is printed.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "xvfb_display.h"

extern char **environ;

namespace {

constexpr double budget_seconds = 1.5;
constexpr const char *ready_line = "Application initialized successfully";

// Starts the program with its output on a pipe; returns the pid, the read end in *out.
pid_t start_program(int *out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char program[] = VISTORRA_PROGRAM;
  char *argv[] = {program, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  *out = fds[0];
  return pid;
}

// Reads the program's output into *seen until the ready line shows; false on end of output or 20 s.
bool wait_for_ready(int fd, std::string *output) {
  std::string &seen = *output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<size_t>(n));
    if (seen.find(ready_line) != std::string::npos) return true;
  }
  return false;
}

void prepare_machine(const QTemporaryDir &work) {
  const QString data = work.filePath(QStringLiteral("data/VelkClient"));
  QDir().mkpath(data);
  QDir().mkpath(work.filePath(QStringLiteral("root")));
  QDir().mkpath(work.filePath(QStringLiteral("tmp")));
  QFile config(data + QStringLiteral("/config.ini"));
  if (config.open(QIODevice::WriteOnly))
    config.write("[privacy]\naccepted_version=2026-09-24\n[license]\naccepted_version=2026-09-30\n");
  setenv("XDG_DATA_HOME", qPrintable(work.filePath(QStringLiteral("data"))), 1);
  setenv("COMPAT_ROOT", qPrintable(work.filePath(QStringLiteral("root"))), 1);
  setenv("TMPDIR", qPrintable(work.filePath(QStringLiteral("tmp"))), 1);
}

void BM_start_to_main_window_shown(benchmark::State &state) {
  static xvfb_display display;
  if (!display.error().isEmpty()) {
    state.SkipWithError(qPrintable(display.error()));
    return;
  }
  // Each run's machine lives in a fresh folder under the caller's temporary folder (the runs set
  // TMPDIR for the program, so it is taken once).
  static const QString base = QDir::tempPath();
  std::vector<double> runs;
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir work(base + QStringLiteral("/startup_bench-XXXXXX"));
    prepare_machine(work);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    int out = -1;
    std::string output;
    const pid_t pid = start_program(&out);
    const bool ready = pid > 0 && wait_for_ready(out, &output);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.PauseTiming();
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
    state.ResumeTiming();
    if (!ready) {
      static std::string why;
      why = "the program did not report its main window; its output ended with: " +
            output.substr(output.size() > 600 ? output.size() - 600 : 0);
      state.SkipWithError(why.c_str());
      break;
    }
    runs.push_back(seconds);
  }
  state.counters["budget_s"] = budget_seconds;
  if (!runs.empty()) state.counters["ratio_to_budget"] = runs.back() / budget_seconds;
}

}  // namespace

BENCHMARK(BM_start_to_main_window_shown)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
