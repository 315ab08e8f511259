// Start-up of the camera application against a bare Qt Widgets program (bare_qt_window, built
// beside it): each is started as a whole process under the same X server and timed from its start
// to its first window being mapped, which the server reports to this program (MapNotify on the
// root window, the window's _NET_WM_PID naming the started process). The consent is already
// accepted on each run's machine (no dialog), no camera is plugged. The two programs take turns,
// each on a fresh machine root; the row's ratio is the application's time over the bare program's
// in the same turn.
#include "ratio_report.h"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "xvfb_display.h"

extern char **environ;

namespace {

using bench_clock = std::chrono::steady_clock;
constexpr int turns = 11;
constexpr auto run_limit = std::chrono::seconds(30);

// Watches the X server for top-level windows being mapped.
class map_watch {
 public:
  map_watch() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
    if (atom) pid_atom_ = atom->atom;
    free(atom);
    xcb_flush(connection_);
    ok_ = pid_atom_ != XCB_NONE;
  }
  ~map_watch() {
    if (connection_) xcb_disconnect(connection_);
  }
  bool ok() const { return ok_; }

  // Drops the events of earlier runs.
  void forget() {
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) free(event);
  }

  // Waits until a window of the process is mapped; its time in *mapped. False at the deadline or
  // when the process ended first.
  bool wait_mapped(pid_t pid, bench_clock::time_point deadline, bench_clock::time_point *mapped) {
    const int fd = xcb_get_file_descriptor(connection_);
    while (bench_clock::now() < deadline) {
      while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
        const bool map = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
        const xcb_window_t window = map ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
        free(event);
        if (map) {
          const auto when = bench_clock::now();
          if (pid_of(window) == pid) {
            *mapped = when;
            return true;
          }
        }
      }
      if (xcb_connection_has_error(connection_)) {
        why_ = "the X connection broke";
        return false;
      }
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        why_ = "the program ended";
        return false;
      }
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 50);
    }
    why_ = "no window within the time limit";
    return false;
  }
  const std::string &why() const { return why_; }

 private:
  pid_t pid_of(xcb_window_t window) {
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pid_atom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    pid_t pid = -1;
    if (reply && xcb_get_property_value_length(reply) == 4)
      pid = static_cast<pid_t>(*static_cast<uint32_t *>(xcb_get_property_value(reply)));
    free(reply);
    return pid;
  }

  xcb_connection_t *connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t pid_atom_ = XCB_NONE;
  bool ok_ = false;
  std::string why_;
};

// A fresh machine for one run: the consent accepted in the data folder, its own compat root and
// temporary folder. Both programs get the same.
class run_machine {
 public:
  explicit run_machine(const QString &base) : work_(base + QStringLiteral("/startup_bench-XXXXXX")) {
    const QString data = work_.filePath(QStringLiteral("data/VelkClient"));
    QDir().mkpath(data);
    QDir().mkpath(work_.filePath(QStringLiteral("root")));
    QDir().mkpath(work_.filePath(QStringLiteral("tmp")));
    QFile config(data + QStringLiteral("/config.ini"));
    if (config.open(QIODevice::WriteOnly))
      config.write("[privacy]\naccepted_version=2026-09-24\n[license]\naccepted_version=2026-09-30\n");
    setenv("XDG_DATA_HOME", qPrintable(work_.filePath(QStringLiteral("data"))), 1);
    setenv("COMPAT_ROOT", qPrintable(work_.filePath(QStringLiteral("root"))), 1);
    setenv("TMPDIR", qPrintable(work_.filePath(QStringLiteral("tmp"))), 1);
  }
  // A program ended by a signal leaves its single-instance memory and semaphore (System V objects
  // keyed on files in its temporary folder): they go with the machine, before the folder does, or
  // a later run whose file gets the same inode would find them and take the second-instance path.
  ~run_machine() {
    const QDir tmp(work_.filePath(QStringLiteral("tmp")));
    for (const QString &name : tmp.entryList({QStringLiteral("qipc_*")}, QDir::Files)) {
      const key_t key = ftok(QFile::encodeName(tmp.filePath(name)).constData(), 'Q');
      if (key == -1) continue;
      const int memory = shmget(key, 0, 0);
      if (memory != -1) shmctl(memory, IPC_RMID, nullptr);
      const int semaphore = semget(key, 0, 0);
      if (semaphore != -1) semctl(semaphore, 0, IPC_RMID);
    }
  }
  std::string output_path() const { return work_.filePath(QStringLiteral("output.txt")).toStdString(); }

 private:
  QTemporaryDir work_;
};

struct run_s {
  bool ok = false;
  double seconds = 0;
  std::string why;
};

std::string tail_of(const std::string &path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = file.readAll();
  return all.right(600).toStdString();
}

// Starts the program on a fresh machine and times it to its first mapped window, then ends it.
run_s time_to_window(map_watch &watch, const char *program, const QString &base) {
  run_machine machine(base);
  const std::string output = machine.output_path();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::string path = program;
  char *argv[] = {path.data(), nullptr};
  watch.forget();
  run_s run;
  pid_t pid = -1;
  const auto start = bench_clock::now();
  if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  bench_clock::time_point mapped;
  run.ok = pid > 0 && watch.wait_mapped(pid, start + run_limit, &mapped);
  if (run.ok) run.seconds = std::chrono::duration<double>(mapped - start).count();
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  if (!run.ok)
    run.why =
        std::string(program) + " mapped no window (" + watch.why() + "); its output ended with: " + tail_of(output);
  return run;
}

void start_to_main_window_mapped(benchmark::State &state) {
  static xvfb_display display;
  if (!display.error().isEmpty()) {
    state.SkipWithError(qPrintable(display.error()));
    return;
  }
  map_watch watch;
  if (!watch.ok()) {
    state.SkipWithError("cannot watch the X server's windows");
    return;
  }
  // Each run's machine lives in a fresh folder under the caller's temporary folder (the runs set
  // TMPDIR for the programs, so it is taken once).
  static const QString base = QDir::tempPath();
  // One unmeasured run of each first: the files they load are then in the page cache for both.
  time_to_window(watch, BARE_QT_PROGRAM, base);
  time_to_window(watch, VISTORRA_PROGRAM, base);
  std::vector<double> ratios;
  double app_s = 0, bare_s = 0;
  int turn = 0;
  for (auto _ : state) {
    // The order alternates, so neither program always runs right after the other's exit.
    const bool app_first = turn++ % 2 == 1;
    run_s first = time_to_window(watch, app_first ? VISTORRA_PROGRAM : BARE_QT_PROGRAM, base);
    run_s second = time_to_window(watch, app_first ? BARE_QT_PROGRAM : VISTORRA_PROGRAM, base);
    const run_s &app = app_first ? first : second;
    const run_s &bare = app_first ? second : first;
    if (!app.ok || !bare.ok) {
      static std::string why;
      why = app.ok ? bare.why : app.why;
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(app.seconds);
    app_s += app.seconds;
    bare_s += bare.seconds;
    ratios.push_back(app.seconds / bare.seconds);
  }
  state.counters["app_ms"] = app_s / static_cast<double>(ratios.size()) * 1e3;
  state.counters["bare_qt_ms"] = bare_s / static_cast<double>(ratios.size()) * 1e3;
  bench::record_ratios(state, "start-up to main window mapped / bare Qt window", ratios, bench::at_most(8));
}
BENCHMARK(start_to_main_window_mapped)->Iterations(turns)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) { return bench::run_and_report(argc, argv); }
