// Runs the burning tool Tarnbolt-simple.exe for one firmware upgrade at a time: ends copies of the
// tool still running, stages the tool's folder from the program folder into the data folder,
// starts it there with a hidden host window's title, the camera's name and the package, turns the
// tool's progress posts into percentages and its exit code into a result text. A watchdog ends a
// run whose tool does not report in time. Everything runs on the GUI thread.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTimer;
class QWidget;

class tarnbolt_runner : public QObject {
  Q_OBJECT

 public:
  explicit tarnbolt_runner(QObject *parent = nullptr);
  ~tarnbolt_runner() override;

  // Stages and starts the tool. True when its start was requested; false when refused (a run is
  // active) or when it failed before the launch (then finished has been emitted).
  bool start(const QString &device_name, const QString &pkg_path);
  bool is_running() const;
  // The exit code of the last run's tool when that run ended by the tool's own exit; 0 otherwise
  // (success, a run not ended yet, or one the runner ended or never launched).
  uint tool_exit_code() const { return ended_code; }

  // The text of a tool exit code, as the page shows it.
  static QString exit_code_text(uint code);

  // The program folder the tool is taken from (default: the application's folder) and the
  // watchdog's interval (default 60000 ms); tests point them elsewhere.
  void set_program_folder(const QString &folder) { program_folder = folder; }
  void set_watchdog_interval(int ms);

  static constexpr int progress_message = 0x0C04;
  static constexpr const char *host_window_title = "vistorcam_tarnbolt_host";
  static constexpr const char *tool_program = "Tarnbolt-simple.exe";

 signals:
  void progress(int percent, QString status);
  void finished(bool success, QString message);

 private:
  void on_host_message(int code);
  void on_process_finished(int exit_code);
  void on_process_error(QProcess::ProcessError error);
  void on_watchdog_timeout();
  void end_running_copies();
  void make_host_window();
  // Handles the progress posts already waiting in the GUI thread's queue.
  void take_waiting_progress();
  void finish_once(bool success, const QString &message);
  static bool copy_dir_recursive(const QString &src, const QString &dst);

  QProcess *process = nullptr;
  // The hidden 1 x 1 window the tool posts its progress to; it outlives a run.
  QWidget *host_window = nullptr;
  QTimer *watchdog = nullptr;
  bool finished_emitted = false;
  int watchdog_ms = 60000;
  QString program_folder;
  // The tool's process id while it runs: its full exit code is looked up by it when it ends.
  qint64 tool_pid = 0;
  // The highest progress step of this run; a success without any main-stage step is suspicious.
  int last_step = 0;
  uint ended_code = 0;
  // Set when the runner itself ends the tool (watchdog, destructor): its end is no exit of its own.
  bool ended_here = false;
};
