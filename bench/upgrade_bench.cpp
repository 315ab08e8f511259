// The whole firmware upgrade of a 64 MiB package through the burning-tool runner and the real
// tool, on the device host's camera with its update control, from the runner's start to its
// success. The time is split by what can be seen from outside:
//   taskkill     the runner's wait for taskkill (the same command, timed on its own)
//   staging      the rest of the runner's start: the tool folder's copy and the host window
//   tool_start   the tool's start-up, engine extraction and update command, up to the camera's
//                leaving the bus
//   reenumerate  the camera's return as its burn-mode device
//   loader       the loader stage: its programs, the run-flag waits and the device's return in
//                its main stage, up to the main stage's first step
//   main_burn    the main stage's burn, from its first step to the tool's end
// "rest" is staging + tool_start; the prescribed waits are taskkill + reenumerate + loader.
// The reference, in the same repetition: the bare main-stage burn of the same package, the engine
// (dorvat.dll, as the tool binds it) run straight on a main-stage device of the same host. The row
// is the whole upgrade over the bare burn; its goal lets the upgrade add the prescribed waits and
// 1 s to the bare burn (medians of the run).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <compat/devhost.h>
#include <windows.h>

#include "burncore_if.h"
#include "ratio_report.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "burn_test_package.h"
#include "devhost/host_process.h"
#include "fresh_root.h"
#include "tarnbolt_runner.h"

namespace {

const char *const camera_name = "VelkCam C614";

// The sample scenario with only the camera being upgraded.
bool write_scenario(const QString &path) {
  QFile sample(QStringLiteral(DEVHOST_SAMPLE_SCENARIO));
  if (!sample.open(QIODevice::ReadOnly)) return false;
  QJsonObject root = QJsonDocument::fromJson(sample.readAll()).object();
  QJsonArray cameras;
  for (const auto &entry : root.value("cameras").toArray()) {
    QJsonObject camera = entry.toObject();
    if (camera.value("name").toString() == QLatin1String(camera_name)) cameras.append(camera);
  }
  root.insert("cameras", cameras);
  QFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(root).toJson()) > 0;
}

bool camera_present() {
  auto state = compat::devhost::read_state();
  if (!state) return false;
  for (const auto &camera : state->cameras)
    if (camera.name == camera_name) return true;
  return false;
}

std::string verb(const std::string &name) {
  compat::devhost::reply_s reply;
  if (!compat::devhost::request(name, "", "", reply) || reply.status != 0) return "";
  return reply.payload;
}

struct environment_s {
  test_support::fresh_root root;
  QTemporaryDir home;
  QString package;
  QString scenario;
  bool ready = false;
  environment_s() {
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    scenario = home.path() + "/scenario.json";
    package = home.path() + "/firmware64.pkg";
    burn_test_package::package_s spec;
    spec.main_items = true;
    spec.kernel_size = 63u << 20;
    std::string error;
    ready = write_scenario(scenario) && burn_test_package::write_package(package.toStdString(), spec, error);
    if (!error.empty()) fprintf(stderr, "package: %s\n", error.c_str());
  }
};

environment_s &environment() {
  static environment_s env;
  return env;
}

double seconds(qint64 ns) { return static_cast<double>(ns) / 1e9; }

// The bare main-stage burn of the package on a main-stage device plugged into the running host.
bool bare_main_stage_burn(const QString &package, double &burn_s) {
  static const burncore_if *engine = [] {
    HMODULE module = LoadLibraryA("dorvat.dll");  // kept for the run
    auto get_if = module ? reinterpret_cast<void *(*)(const char *)>(GetProcAddress(module, "GetIF")) : nullptr;
    return get_if ? static_cast<const burncore_if *>(get_if(BURNCORE_GUID)) : nullptr;
  }();
  compat::devhost::reply_s reply;
  if (!engine || !compat::devhost::request("burn.plug", "bare", "stage=main", reply) || reply.status != 0) return false;
  const std::string work = environment().home.path().toStdString() + "/bare_work";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  dorvat_thread_para para{};
  para.usbID = 2;
  snprintf(para.WorkDir, sizeof para.WorkDir, "%s", work.c_str());
  snprintf(para.PKGPath, sizeof para.PKGPath, "%s", package.toLocal8Bit().constData());
  snprintf(para.usbName, sizeof para.usbName, "%s", reply.payload.c_str());
  QElapsedTimer clock;
  clock.start();
  std::packaged_task<int()> stage([&] { return engine->DorvatPomEntry(&para); });
  std::future<int> done = stage.get_future();
  std::thread runner(std::move(stage));
  runner.join();
  burn_s = seconds(clock.nsecsElapsed());
  return done.get() == 0;
}

void BM_whole_upgrade_64mib(benchmark::State &state) {
  environment_s &env = environment();
  if (!env.ready) {
    state.SkipWithError("no package or scenario");
    return;
  }
  const QString app = QCoreApplication::applicationDirPath();
  double taskkill_s = 0, staging_s = 0, tool_start_s = 0, reenumerate_s = 0, loader_s = 0, main_s = 0, total_s = 0;
  double bare_s = 0;
  std::vector<double> ratios, bares, waited;
  for (auto _ : state) {
    state.PauseTiming();
    devhost::host_process host;
    std::string error;
    if (!host.start(app.toStdString(), env.scenario.toStdString(), error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    // The runner's first wait, timed on its own: taskkill with no copy of the tool running.
    QElapsedTimer clock;
    clock.start();
    QProcess taskkill;
    taskkill.start(app + "/taskkill.exe", {"/f", "/im", "Tarnbolt-simple.exe"});
    taskkill.waitForFinished(3000);
    const qint64 taskkill_ns = clock.nsecsElapsed();

    // Observer of the device host: when the camera leaves and its burn-mode device arrives.
    std::atomic<qint64> camera_gone{-1}, burn_arrived{-1};
    std::atomic<bool> stop{false};
    const std::string enumerations_before = verb("burn.count");
    tarnbolt_runner runner;
    qint64 start_ns = 0, started_ns = 0, first_main_ns = -1, end_ns = 0;
    bool success = false;
    QObject::connect(&runner, &tarnbolt_runner::progress, [&](int percent, const QString &) {
      if (first_main_ns < 0 && percent >= 10) first_main_ns = clock.nsecsElapsed();
    });
    QObject::connect(&runner, &tarnbolt_runner::finished, [&](bool ok, const QString &message) {
      success = ok;
      end_ns = clock.nsecsElapsed();
      if (!ok) fprintf(stderr, "upgrade failed: %s\n", qPrintable(message));
    });
    state.ResumeTiming();

    clock.restart();
    std::thread observer([&] {
      // Samples every millisecond: the host announces nothing to a process outside compat's windows.
      while (!stop) {
        const qint64 now = clock.nsecsElapsed();
        if (camera_gone < 0 && !camera_present()) camera_gone = now;
        if (camera_gone >= 0 && burn_arrived < 0 && verb("burn.count") != enumerations_before) burn_arrived = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    start_ns = clock.nsecsElapsed();
    runner.start(QString::fromLatin1(camera_name), env.package);
    started_ns = clock.nsecsElapsed();
    if (!QTest::qWaitFor([&] { return end_ns > 0; }, 600000)) fprintf(stderr, "no end of the upgrade\n");
    stop = true;
    observer.join();

    state.PauseTiming();
    double bare = 0;
    const bool bare_ok = bare_main_stage_burn(env.package, bare);
    host.stop();
    state.ResumeTiming();
    if (!success || first_main_ns < 0 || camera_gone < 0 || burn_arrived < 0) {
      state.SkipWithError("the upgrade did not succeed");
      return;
    }
    if (!bare_ok) {
      state.SkipWithError("the bare main-stage burn did not succeed");
      return;
    }
    const double whole = seconds(end_ns - start_ns);
    const double waits = seconds(taskkill_ns + (burn_arrived - camera_gone) + (first_main_ns - burn_arrived));
    bare_s += bare;
    ratios.push_back(whole / bare);
    bares.push_back(bare);
    waited.push_back(waits);
    taskkill_s += seconds(taskkill_ns);
    staging_s += seconds(started_ns - start_ns - taskkill_ns);
    tool_start_s += seconds(camera_gone - started_ns);
    reenumerate_s += seconds(burn_arrived - camera_gone);
    loader_s += seconds(first_main_ns - burn_arrived);
    main_s += seconds(end_ns - first_main_ns);
    total_s += seconds(end_ns - start_ns);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["total_s"] = total_s / n;
  state.counters["main_burn_s"] = main_s / n;
  state.counters["waits_s"] = (taskkill_s + reenumerate_s + loader_s) / n;
  state.counters["rest_s"] = (staging_s + tool_start_s) / n;
  state.counters["taskkill_s"] = taskkill_s / n;
  state.counters["reenumerate_s"] = reenumerate_s / n;
  state.counters["loader_s"] = loader_s / n;
  state.counters["staging_s"] = staging_s / n;
  state.counters["tool_start_s"] = tool_start_s / n;
  state.counters["rest_share_of_total"] = (staging_s + tool_start_s) / total_s;
  state.counters["bare_main_burn_s"] = bare_s / n;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (64ll << 20));
  const double bare = bench::spread_of(bares).median;
  bench::record_ratios(state, "whole upgrade of 64 MiB / bare main-stage burn of the package", ratios,
                       bench::at_most((bare + bench::spread_of(waited).median + 1.0) / bare));
}
BENCHMARK(BM_whole_upgrade_64mib)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  environment();
  QApplication app(argc, argv);
  return bench::run_and_report(argc, argv);
}
