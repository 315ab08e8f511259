// Recording while the preview draws: what a 30 s recording keeps of what the camera delivered.
// The camera application's own pieces run under a private Xvfb: the device manager and the view
// model over the device host's sample scenario (the C614 at 1920 x 1080, 30 fps, with the sound of
// the first microphone), and the preview window drawing every frame with its OpenGL widget (Mesa's
// software rasteriser, on the GUI thread). The recording is started and stopped through the view
// model as the record button does. Meanwhile the capture's pictures and sound are counted on its
// own thread (the peer: what the camera delivered), and the file is then read back by the FFmpeg
// programs:
//   - pictures: ffprobe's frame count, against the pictures the capture delivered;
//   - sound: the camera's tone is continuous, so every stretch that ffmpeg's silencedetect finds
//     is sound that was lost (filled with silence); kept = (sound - silence) / sound delivered.
// Goal: at least 99 % of the sound and 95 % of the pictures on two cores. On a machine of its own:
//   taskset -c 0-1 build/bench/bin/record_preview_bench
// On a shared machine the two cores must be the benchmark's: run it in a session whose
// scheduling group outweighs the others (as root),
//   setsid sh -c 'echo -10 > /proc/self/autogroup; exec taskset -c 0-1 build/bench/bin/record_preview_bench'
// The kept fractions' min/median/max over the repetitions are printed at the end for each
// container, with the pictures the preview drew per second; cores_busy is the process's CPU time
// per second of recording.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app_config/app_config.h"
#include "core/capture/ffmpeg_capture.h"
#include "core/device/device_manager.h"
#include "core/pipeline/video_pipeline.h"
#include "devhost/host_process.h"
#include "frm_preview.h"
#include "gl_video_widget.h"
#include "logger/logger.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "register_resources.h"
#include "viewmodels/camera_view_model.h"
#include "xvfb_display.h"

namespace {

constexpr int record_seconds = 30;
const QString c614_path = QStringLiteral(
    "\\\\?\\usb#vid_7a51&pid_c614&mi_00#7&2f6a1c0d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");

// A machine root of its own (device host state, settings, temporary files), removed at the end.
class machine_root {
 public:
  machine_root() {
    std::string base = QDir::tempPath().toStdString() + "/record-preview-bench-XXXXXX";
    if (mkdtemp(base.data())) path_ = QString::fromStdString(base);
    setenv("COMPAT_ROOT", base.c_str(), 1);
    for (const char *const *entry : {xdg_data, xdg_config, xdg_cache, tmp}) {
      const QString inside = path_ + "/" + entry[1];
      QDir().mkpath(inside);
      setenv(entry[0], inside.toLocal8Bit().constData(), 1);
    }
  }
  ~machine_root() {
    if (!path_.isEmpty()) QDir(path_).removeRecursively();
  }
  QString path() const { return path_; }

 private:
  static constexpr const char *xdg_data[] = {"XDG_DATA_HOME", "xdg/data"};
  static constexpr const char *xdg_config[] = {"XDG_CONFIG_HOME", "xdg/config"};
  static constexpr const char *xdg_cache[] = {"XDG_CACHE_HOME", "xdg/cache"};
  static constexpr const char *tmp[] = {"TMPDIR", "tmp"};
  QString path_;
};

// Paint events that reach the preview's OpenGL widget: the pictures it drew.
class paint_counter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

// The application's pieces, set up once for every repetition.
struct rig_s {
  std::shared_ptr<core::device_manager> manager;
  std::unique_ptr<camera_view_model> model;
  std::unique_ptr<frm_preview> window;
  paint_counter painted;
  QString error;
};

rig_s *rig = nullptr;

// Runs the GUI thread's event loop for `ms` milliseconds, or until `done` holds.
bool serve_events(int ms, const std::function<bool()> &done = {}) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (done && done()) return true;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done ? done() : true;
}

QString set_up(rig_s &r) {
  r.manager = std::make_shared<core::device_manager>();
  r.model = std::make_unique<camera_view_model>(r.manager);
  if (!serve_events(10000, [&] { return !r.model->cameras().isEmpty(); })) return "no camera listed";
  bool connected = false;
  QObject::connect(r.model.get(), &camera_view_model::camera_connected, r.model.get(),
                   [&connected](bool ok) { connected = ok; });
  r.model->connect_camera(c614_path);
  if (!serve_events(10000, [&] { return connected; })) return "the C614 did not connect";
  r.model->set_resolution("1920 x 1080");
  r.model->set_frame_rate(30);
  r.window = std::make_unique<frm_preview>(r.model.get());
  r.window->move(0, 0);
  r.window->fit_to_height(760);
  r.window->start_preview_display();
  if (!serve_events(15000, [&] { return r.model->is_previewing(); })) return "the preview did not start";
  auto *gl = r.window->findChild<gl_video_widget *>();
  if (!serve_events(5000, [&] { return gl && gl->is_ready() && gl->isVisible(); })) {
    return "the preview does not draw with OpenGL";
  }
  gl->installEventFilter(&r.painted);
  if (!serve_events(10000, [&] { return r.manager->capture_resolution() == QSize(1920, 1080); })) {
    return "the camera does not deliver 1920 x 1080";
  }
  serve_events(2000);  // settled
  return {};
}

// CPU time of every thread of this process, in seconds.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct probe_s {
  int frames = -1;
  double sound_seconds = 0;
  double silence_seconds = 0;
  int silences = 0;
};

QString run_program(const QString &program, const QStringList &args) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  if (!process.waitForFinished(120000)) return {};
  return QString::fromUtf8(process.readAll());
}

probe_s probe_file(const QString &file) {
  probe_s probe;
  const QString frames = run_program("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file});
  probe.frames = frames.trimmed().isEmpty() ? -1 : frames.trimmed().toInt();
  const QString sound = run_program(
      "ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration", "-of", "csv=p=0", file});
  probe.sound_seconds = sound.trimmed().toDouble();
  // The tone stands at -18 dBFS; what the encoder filled in is digital silence.
  const QString report = run_program("ffmpeg", {"-hide_banner", "-nostats", "-i", file, "-vn", "-af",
                                                "silencedetect=noise=-50dB:d=0.01", "-f", "null", "-"});
  static const QRegularExpression silence("silence_duration: ([0-9.]+)");
  for (auto match = silence.globalMatch(report); match.hasNext();) {
    probe.silence_seconds += match.next().captured(1).toDouble();
    ++probe.silences;
  }
  return probe;
}

struct ratios_s {
  std::vector<double> sound, frames, drawn_fps;
};
ratios_s results[3];  // by record_format_e

// What the capture delivered while it is counted: pictures, and sound in microseconds.
struct delivered_s {
  std::atomic<int> frames{0};
  std::atomic<int> published{0};
  std::atomic<qint64> sound_us{0};
};

void record_while_previewing(benchmark::State &state) {
  if (!rig || !rig->error.isEmpty()) {
    state.SkipWithError(rig ? qPrintable(rig->error) : "no rig");
    return;
  }
  const auto format = static_cast<core::rec::record_format_e>(state.range(0));
  const char *extension = format == core::rec::record_format_e::mov ? "mov" : "mp4";
  app_config::set_value("video/recordFormat", QString::fromLatin1(extension));
  camera_view_model &model = *rig->model;
  for (auto _ : state) {
    core::av::ffmpeg_capture *capture = rig->manager->capture();
    delivered_s delivered;
    QString saved;
    QObject context;
    QObject::connect(&model, &camera_view_model::record_saved, &context, [&saved](const QString &p) { saved = p; });
    model.toggle_recording();
    if (!model.is_recording() || !capture) {
      state.SkipWithError("the recording did not start");
      return;
    }
    // Counted on the capture thread, from the start to the stop of the recording.
    const QMetaObject::Connection counting[] = {
        QObject::connect(
            capture, &core::av::ffmpeg_capture::raw_frame_ready, capture,
            [&delivered](const core::av::video_frame_s &) { ++delivered.frames; }, Qt::DirectConnection),
        QObject::connect(
            capture, &core::av::ffmpeg_capture::audio_frame_ready, capture,
            [&delivered](const core::av::audio_frame_s &block) {
              if (block.sample_rate > 0) delivered.sound_us += qint64(block.samples) * 1000000 / block.sample_rate;
            },
            Qt::DirectConnection),
        QObject::connect(
            rig->manager->video_pipeline(), &core::av::video_pipeline::frame_ready, capture,
            [&delivered](qulonglong) { ++delivered.published; }, Qt::DirectConnection)};
    rig->painted.paints = 0;
    const double cpu_before = process_cpu_seconds();
    serve_events(record_seconds * 1000);
    const double cores_busy = (process_cpu_seconds() - cpu_before) / record_seconds;
    const int drawn = rig->painted.paints;
    for (const auto &c : counting) QObject::disconnect(c);
    model.toggle_recording();
    if (saved.isEmpty()) {
      state.SkipWithError("no file was saved");
      return;
    }
    const probe_s probe = probe_file(saved);
    QFile::remove(saved);
    if (probe.frames < 0 || probe.sound_seconds <= 0 || delivered.frames <= 0 || delivered.sound_us <= 0) {
      state.SkipWithError("the file cannot be read");
      return;
    }
    // The file may hold a few more pictures and a little more sound than were counted (those
    // queued just before the count began): a fraction above 1 counts as all.
    const double captured_sound_s = static_cast<double>(delivered.sound_us) / 1e6;
    const double sound_kept = std::min(1.0, (probe.sound_seconds - probe.silence_seconds) / captured_sound_s);
    const double frames_kept = std::min(1.0, static_cast<double>(probe.frames) / delivered.frames);
    state.counters["frames_captured"] = delivered.frames.load();
    state.counters["frames_published"] = delivered.published.load();
    state.counters["frames_in_file"] = probe.frames;
    state.counters["frames_kept"] = frames_kept;
    state.counters["sound_captured_s"] = captured_sound_s;
    state.counters["sound_s"] = probe.sound_seconds;
    state.counters["silence_s"] = probe.silence_seconds;
    state.counters["silences"] = probe.silences;
    state.counters["sound_kept"] = sound_kept;
    state.counters["drawn_fps"] = static_cast<double>(drawn) / record_seconds;
    state.counters["cores_busy"] = cores_busy;
    ratios_s &r = results[static_cast<int>(format)];
    r.sound.push_back(sound_kept);
    r.frames.push_back(frames_kept);
    r.drawn_fps.push_back(static_cast<double>(drawn) / record_seconds);
  }
}

BENCHMARK(record_while_previewing)
    ->ArgName("format")
    ->Arg(static_cast<int>(core::rec::record_format_e::mp4))
    ->Arg(static_cast<int>(core::rec::record_format_e::mov))
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void print_spread(const char *what, std::vector<double> values, double goal) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  std::printf("  %-18s min %.4f  median %.4f  max %.4f", what, values.front(), values[values.size() / 2],
              values.back());
  if (goal > 0) std::printf("  (goal >= %.2f: %s)", goal, values.front() >= goal ? "met" : "NOT met");
  std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
  machine_root root;
  xvfb_display display;
  QApplication app(argc, argv);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof cpus, &cpus);
  std::printf("record_preview_bench: %d CPUs available to this process\n", CPU_COUNT(&cpus));

  logger::logger_config_s config;
  config.base_name = "record_preview_bench";
  config.log_dir = (root.path() + "/logs").toStdString();
  config.console_sink = false;
  logger::init_logger(config);
  register_application_resources();
  platform::register_hal_platform_creators();
  app_config::set_value("paths/recordDir", root.path() + "/records");

  devhost::host_process host;
  std::string error;
  rig_s r;
  if (!display.error().isEmpty()) {
    r.error = display.error();
  } else if (!host.start(QCoreApplication::applicationDirPath().toStdString(), DEVHOST_SAMPLE_SCENARIO, error)) {
    r.error = QString::fromStdString("device host: " + error);
  } else {
    r.error = set_up(r);
  }
  rig = &r;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const char *names[] = {"mp4", "avi", "mov"};
  for (int format = 0; format < 3; ++format) {
    const ratios_s &res = results[format];
    if (res.sound.empty()) continue;
    std::printf("record_preview_bench %s, %d s recordings while the preview draws 1920 x 1080 at 30 fps:\n",
                names[format], record_seconds);
    print_spread("sound kept", res.sound, 0.99);
    print_spread("pictures kept", res.frames, 0.95);
    print_spread("preview drawn fps", res.drawn_fps, 0);
  }
  if (!r.error.isEmpty()) std::printf("record_preview_bench: %s\n", qPrintable(r.error));

  if (r.window) r.window->close();
  r.window.reset();
  r.model.reset();
  r.manager.reset();
  host.stop();
  return 0;
}
