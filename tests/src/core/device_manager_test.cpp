// The device manager with the real classes over the device host's sample scenario: the camera
// list, connecting, preview through the pipeline, a format change, unplug and plug with the
// debounce (cameras and microphones), selection, releases, the failure routes of a preview, its
// teardown, a reopen cut short by the end of its recording, a table of smaller steps; and the
// device worker's failure branches.
#include "core/device/device_manager.h"
#include "core/device/device_worker.h"
#include "core/errors/error_code.h"
#include "core/pipeline/video_pipeline.h"
#include "hal/device_profile.h"
#include "hal/factories.h"
#include "host_fixture.h"
#include "logger/logger.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "qt_app.h"
#include "virtual_camera_shared_memory_reader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <objbase.h>
#include <winerror.h>

#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

using core::device_manager;
using core_test::b717_path;
using core_test::c614_path;

// The application log of this test program, in a folder of its own for the whole run (each
// test's machine root, its temporary folder included, goes with the test); read back after a
// flush, removed at exit.
struct test_log_s {
  // The process id in the name keeps two runs at the same time from sharing a log folder. The
  // member is initialised before the constructor's body, so both the removal and log_dir there use
  // the finished path.
  QString folder = QDir::temp().filePath(QStringLiteral("device_manager_test_logs_%1").arg(getpid()));
  test_log_s() {
    // A process id can come round again, and read_log() joins whatever files it finds: without
    // this step, lines left by an earlier run could satisfy a check of this one.
    QDir(folder).removeRecursively();
    logger::logger_config_s config;
    config.base_name = "device_manager_test";
    config.log_dir = folder.toStdString();
    config.level = 0;
    config.console_sink = false;
    logger::init_logger(config);
  }
  ~test_log_s() { QDir(folder).removeRecursively(); }
};

// The static is built on the first call, which initialises the logger; later calls return the same
// path. log_started below makes that first call during static initialisation, and the calls in the
// SetUp functions then find the work done.
const QString &log_folder() {
  static const test_log_s log;
  return log.folder;
}
// Started before the first test sets up its own temporary folder.
const bool log_started = !log_folder().isEmpty();

// The text covers the whole run so far, earlier tests included, because nothing empties the log
// between tests. A test that needs to see a new line therefore counts before and after its step,
// as opened_channels does.
QString read_log() {
  logger::flush();
  QString text;
  for (const QFileInfo &file : QDir(log_folder()).entryInfoList(QDir::Files)) {
    QFile log(file.absoluteFilePath());
    if (log.open(QIODevice::ReadOnly)) text += QString::fromUtf8(log.readAll());
  }
  return text;
}

// One spy on every signal of the manager's interface.
std::vector<std::unique_ptr<QSignalSpy>> spy_on_every_signal(device_manager *manager) {
  // QSignalSpy can be neither copied nor moved, so the growing vector holds pointers to the spies.
  // A spy keeps its record when its sender is destroyed, which lets a test destroy the manager
  // first and read the counts afterwards.
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  const QMetaObject &meta = core::device_manager_i::staticMetaObject;
  // Starting at methodOffset() leaves out the signals inherited by the interface. QObject's
  // destroyed() is one of them: it fires when the manager is deleted and would break the
  // expectation that a manager being destroyed emits nothing.
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
    if (meta.method(i).methodType() == QMetaMethod::Signal) {
      spies.push_back(std::make_unique<QSignalSpy>(manager, meta.method(i)));
    }
  }
  return spies;
}

// The manager is held by pointer so that a test can replace it in mid-course, which gives a table
// row a manager without earlier choices, or destroy it to watch the destruction. The reset in
// TearDown does nothing if a test has already emptied the pointer.
class manager : public core_test::host_fixture {
 protected:
  void SetUp() override {
    // The initialiser runs once per process, at the first test of this fixture. Later tests rely
    // on the registration still being in force, so a test elsewhere that clears the factories has
    // to put them back, as device_worker_branches does in its TearDown.
    static bool registered = [] {
      platform::register_hal_platform_creators();
      return true;
    }();
    (void)registered;
    log_folder();
    core_test::application();
    host_fixture::SetUp();
    manager_ = std::make_unique<device_manager>();
  }
  void TearDown() override { manager_.reset(); }

  // The wait counts on the answer coming through the event loop after the call has returned, since
  // wait() looks for a new emission. A failed ASSERT in this helper, as in those below, returns
  // from the helper and not from the test that called it.
  void refresh() {
    QSignalSpy listed(manager_.get(), &device_manager::camera_list_changed);
    manager_->refresh_cameras_async();
    ASSERT_TRUE(listed.wait(5000));
  }

  void refresh_microphones() {
    QSignalSpy listed(manager_.get(), &device_manager::microphone_list_changed);
    manager_->refresh_microphones_async();
    ASSERT_TRUE(listed.wait(5000));
  }

  // Connects the C614 and waits for its control session.
  void connect_c614() {
    // The list has to be filled before the switch: switch_camera answers a path it does not find
    // with a failed camera_connected instead of starting a connection.
    refresh();
    QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
    QSignalSpy session(manager_.get(), &device_manager::control_session_ready);
    manager_->switch_camera(c614_path);
    ASSERT_TRUE(connected.wait(5000));
    ASSERT_TRUE(connected.at(0).at(1).toBool());
    // The session may already have been announced while the line above waited for
    // camera_connected. wait() sees just new emissions, so the count is looked at first; otherwise
    // an early answer would end in a timeout.
    ASSERT_TRUE(session.count() > 0 || session.wait(3000));
  }

  // Connects the C614 and starts its preview; returns when the first frame was announced.
  void preview_c614() {
    refresh();
    QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
    manager_->switch_camera(c614_path);
    ASSERT_TRUE(connected.wait(5000));
    ASSERT_TRUE(connected.at(0).at(1).toBool());
    QSignalSpy first(manager_.get(), &device_manager::preview_first_frame_ready);
    manager_->start_preview_async();
    ASSERT_TRUE(first.wait(3000));
  }

  std::unique_ptr<device_manager> manager_;
};

// The order of the cameras is kept, so a comparison with the result checks the order of the list
// as well as its members.
QStringList names_of(const QList<platform::camera_device_info_s> &cameras) {
  QStringList names;
  for (const auto &camera : cameras) names << camera.name;
  return names;
}

TEST_F(manager, starts_with_nothing_selected) {
  EXPECT_EQ(manager_->current_device_model(), hal::device_model_e::UNKNOWN);
  EXPECT_EQ(manager_->capture_resolution(), QSize(-1, -1));
  EXPECT_EQ(manager_->capture_frame_rate(), 0);
  EXPECT_FALSE(manager_->is_previewing());
  EXPECT_EQ(manager_->current_microphone_index(), 0);
  EXPECT_EQ(manager_->device_state(c614_path), 0);
  auto frame = manager_->latest_frame();
  EXPECT_EQ(frame.width + frame.height + frame.stride + frame.format, 0);
  EXPECT_TRUE(frame.data.isEmpty());
  // No refresh has run, so the manager knows no camera. The refusal is emitted inside the call
  // itself, which is why the count is checked without a wait. Its arguments are the path, the
  // success flag and the text for the user, here "device not found".
  QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
  manager_->switch_camera(QStringLiteral("no such camera"));
  ASSERT_EQ(connected.count(), 1);
  EXPECT_FALSE(connected.at(0).at(1).toBool());
  EXPECT_EQ(connected.at(0).at(2).toString(), QString::fromUtf8("设备未找到"));
}

// One manager goes through the whole flow and each stage starts from what the stage before it
// left: the unplug needs the running preview, and the plug needs B717 selected by the unplug. A
// stage moved or removed changes what the later checks mean.
TEST_F(manager, previews_the_camera_it_connects_and_follows_unplug_and_plug) {
  refresh();
  EXPECT_EQ(names_of(manager_->cameras()), (QStringList{"VelkCam C614", "VelkCam B717", "VelkCam D473"}));

  QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
  QSignalSpy capabilities(manager_.get(), &device_manager::device_capabilities_ready);
  QSignalSpy session(manager_.get(), &device_manager::control_session_ready);
  manager_->switch_camera(c614_path);
  // This is read before the event loop runs again. The answer to the connection has not been
  // delivered yet, so the state between the request and the answer can be seen here.
  EXPECT_EQ(manager_->device_state(c614_path), core::CONNECTING);
  ASSERT_TRUE(connected.wait(5000));
  EXPECT_EQ(connected.at(0).at(0).toString(), c614_path);
  EXPECT_TRUE(connected.at(0).at(1).toBool());
  // qWaitFor tests its condition before it waits, so it does not matter whether these signals came
  // before or after camera_connected. A plain wait() would miss one that had already arrived.
  ASSERT_TRUE(QTest::qWaitFor([&] { return capabilities.count() == 1; }, 3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return session.count() == 1; }, 3000));
  EXPECT_EQ(manager_->device_state(c614_path), core::CONNECTED);
  EXPECT_EQ(manager_->current_device_model(), hal::device_model_e::C614);
  EXPECT_TRUE(capabilities.at(0).at(0).value<hal::xu_capabilities_s>().any());
  // The control list comes from the worker; the GUI thread only reads copies.
  QList<hal::uvc_control_info_s> controls = manager_->uvc_controls();
  ASSERT_FALSE(controls.isEmpty());
  EXPECT_TRUE(manager_->refresh_uvc_controls(controls));

  QSignalSpy frames(manager_.get(), &device_manager::frame_ready);
  QSignalSpy formats(manager_.get(), &device_manager::capture_format_changed);
  QElapsedTimer timer;
  timer.start();
  manager_->start_preview_async();
  ASSERT_TRUE(frames.wait(15000));
  EXPECT_LT(timer.elapsed(), 15000);
  EXPECT_TRUE(manager_->is_previewing());
  // The format is announced separately from the frames, so having a frame does not prove that the
  // report is there. With no format chosen, the preview opens at 1920 x 1080 and 30 frames per
  // second.
  ASSERT_TRUE(QTest::qWaitFor([&] { return formats.count() >= 1; }, 2000));
  EXPECT_EQ(formats.at(0).at(0).toSize(), QSize(1920, 1080));
  EXPECT_EQ(formats.at(0).at(1).toInt(), 30);
  EXPECT_EQ(manager_->latest_frame().width, 1920);

  // The blanks around the text and around the x are deliberate: the size must be read as 640 x 480
  // all the same. A rate of 0 names no rate and gives 30, which is what the report below must
  // show.
  manager_->set_capture_format(QStringLiteral(" 640 x 480 "), 0);
  ASSERT_TRUE(formats.wait(3000));
  EXPECT_EQ(formats.last().at(0).toSize(), QSize(640, 480));
  EXPECT_EQ(formats.last().at(1).toInt(), 30);
  // The format report does not prove that a picture of the new size has arrived. One more frame is
  // awaited before latest_frame() is read, so that the check does not see the last picture of 1920
  // x 1080.
  frames.clear();
  ASSERT_TRUE(frames.wait(2000));
  EXPECT_EQ(manager_->latest_frame().width, 640);
  EXPECT_EQ(manager_->latest_frame().height, 480);

  // Unplug: the debounce pass 300 ms after the last event stops everything and picks the first
  // remaining supported camera without connecting it.
  ASSERT_TRUE(manager_->start_hotplug_monitor());
  // The three handlers write to one list because the order between different signals matters here,
  // and separate spies would show just how often each was emitted.
  std::vector<QString> order;
  QObject::connect(manager_.get(), &device_manager::all_activities_stopped, [&] { order.push_back("stopped"); });
  QObject::connect(manager_.get(), &device_manager::camera_list_changed, [&] { order.push_back("list"); });
  QObject::connect(manager_.get(), &device_manager::current_camera_changed,
                   [&](const platform::camera_device_info_s &camera) { order.push_back("current " + camera.name); });
  QSignalSpy listed(manager_.get(), &device_manager::camera_list_changed);
  ASSERT_EQ(devhost_command({"--unplug", core_test::c614_name.toStdString()}), 0);
  timer.restart();
  ASSERT_TRUE(listed.wait(3000));
  // The timer starts when the command has returned, by which time the 300 ms may already be
  // running; 250 leaves room for that. A much earlier list would mean that the events were not
  // gathered first.
  EXPECT_GE(timer.elapsed(), 250);
  // The list comes before the new current camera, so the test waits on for the third entry. The
  // same pause would also bring to light a surplus signal, which the exact size of three then
  // rejects.
  QTest::qWait(300);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "stopped");
  EXPECT_EQ(order[1], "list");
  EXPECT_EQ(order[2], "current VelkCam B717");
  EXPECT_FALSE(manager_->is_previewing());
  EXPECT_EQ(manager_->current_camera().device_path, b717_path);
  EXPECT_EQ(manager_->device_state(b717_path), core::DISCONNECTED);
  EXPECT_EQ(manager_->device_state(c614_path), core::DISCONNECTED);
  EXPECT_EQ(names_of(manager_->cameras()), (QStringList{"VelkCam B717", "VelkCam D473"}));

  order.clear();
  ASSERT_EQ(devhost_command({"--plug", core_test::c614_name.toStdString()}), 0);
  ASSERT_TRUE(listed.wait(3000));
  QTest::qWait(300);
  // The camera that comes back adds one list report and nothing more. It was not the current one,
  // so nothing is stopped, and B717 stays selected although C614 is listed again.
  EXPECT_EQ(order, (std::vector<QString>{"list"}));
  EXPECT_EQ(manager_->current_camera().device_path, b717_path);
  manager_->stop_hotplug_monitor();
}

TEST_F(manager, a_failed_start_reports_one_device_error) {
  refresh();
  QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
  manager_->switch_camera(c614_path);
  ASSERT_TRUE(connected.wait(5000));
  // The fault is set after the connection has succeeded, so it affects the opening of the capture
  // and not the connection. The preview then fails along its own route, with code 1003.
  set_source(c614_path, "fault busy\n");
  QSignalSpy errors(manager_.get(), &device_manager::device_error);
  manager_->start_preview_async();
  ASSERT_TRUE(errors.wait(3000));
  // The wait is expected to time out. A second report, for example one from the capture and
  // another from the manager's clean-up, would make it return true.
  EXPECT_FALSE(errors.wait(500)) << "one device_error per failed start";
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.at(0).at(0).toString(), c614_path);
  EXPECT_EQ(errors.at(0).at(1).toInt(), 1003);
  EXPECT_EQ(errors.at(0).at(2).toString(), core::error_message(1003));
  EXPECT_FALSE(manager_->is_previewing());
  // A start creates a pipeline before it is known whether the camera opens. The failure has to
  // take it away again, or the manager would hold a pipeline with no preview behind it.
  EXPECT_EQ(manager_->video_pipeline(), nullptr);
}

// The hot-plug monitor is not started here, so the unplug is noticed through the end of the
// capture alone. That route reports 1002, whereas a start that cannot open the camera reports
// 1003.
TEST_F(manager, a_capture_that_ends_mid_preview_stops_the_preview_with_one_error) {
  preview_c614();
  // Whoever draws the pipeline's frames watches it go, to let go of them then.
  ASSERT_NE(manager_->video_pipeline(), nullptr);
  // A null video_pipeline() shows just that the manager let go of its pointer. The destroyed
  // signal shows that the object itself went, and that those connected to it were told.
  bool pipeline_gone = false;
  QObject::connect(manager_->video_pipeline(), &QObject::destroyed, [&pipeline_gone] { pipeline_gone = true; });
  QSignalSpy errors(manager_.get(), &device_manager::device_error);
  ASSERT_EQ(devhost_command({"--unplug", core_test::c614_name.toStdString()}), 0);
  ASSERT_TRUE(errors.wait(3000));
  EXPECT_FALSE(errors.wait(500));
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.at(0).at(1).toInt(), 1002);
  EXPECT_EQ(errors.at(0).at(2).toString(), core::error_message(1002));
  EXPECT_FALSE(manager_->is_previewing());
  EXPECT_EQ(manager_->capture_resolution(), QSize(-1, -1));
  EXPECT_EQ(manager_->video_pipeline(), nullptr);
  EXPECT_TRUE(pipeline_gone) << "the pipeline's destruction was not heard";
}

// Sizes chosen while the capture is busy starting or reopening: the capture ends at the last one,
// whichever opening was under way when it was chosen.
TEST_F(manager, a_size_chosen_while_the_capture_starts_or_reopens_is_the_one_it_ends_at) {
  struct case_s {
    const char *busy;
    bool previewing;  // whether the preview already runs before the capture is made busy
    // The manager is passed in because the loop replaces manager_ for each row; the table is built
    // before those managers exist.
    std::function<void(device_manager &)> make_busy;
  };
  // Each choice differs from what a new manager starts with, or there would be nothing to reopen:
  // 1280x720 differs from the 1920 x 1080 it opens at, and microphone 1 from the starting index 0.
  const std::vector<case_s> cases = {
      {"the preview starts", false, [](device_manager &m) { m.start_preview_async(); }},
      {"a reopen for another size runs", true, [](device_manager &m) { m.set_capture_format("1280x720", 0); }},
      {"a reopen for another microphone runs", true, [](device_manager &m) { m.select_microphone(1); }},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.busy);
    // With the manager of the row before, 640 x 480 at 15 would already be chosen and the row
    // would pass without testing anything. A new manager has empty lists, hence the refreshes that
    // follow.
    manager_ = std::make_unique<device_manager>();
    refresh_microphones();
    ASSERT_GE(manager_->microphones().size(), 2);
    if (c.previewing) {
      preview_c614();
    } else {
      refresh();
      QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
      manager_->switch_camera(c614_path);
      ASSERT_TRUE(connected.wait(5000));
    }
    // Both choices are made before the event loop runs again, so before the opening has ended.
    c.make_busy(*manager_);
    // Two choices in a row show that the later one wins. In the first row the opening begins at
    // 1920 x 1080, then 800x600 and 640x480 are asked for while it is under way; the capture may
    // pass through another size but must settle at 640 x 480 and 15.
    manager_->set_capture_format(QStringLiteral("800x600"), 0);
    manager_->set_capture_format(QStringLiteral("640x480"), 15);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const auto frame = manager_->latest_frame();
          return frame.width == 640 && frame.height == 480;
        },
        5000))
        << "the picture stays at " << manager_->latest_frame().width << "x" << manager_->latest_frame().height;
    EXPECT_EQ(manager_->capture_resolution(), QSize(640, 480));
    EXPECT_EQ(manager_->capture_frame_rate(), 15);
    EXPECT_TRUE(manager_->is_previewing());
  }
}

// Whoever hears that a reopen ended the running recording may stop the preview before the reopen
// goes on (a notice that serves events while the camera is unplugged, a handler that stops it):
// the reopen then ends there, and the format it was asked for is the next preview's.
TEST_F(manager, a_reopen_whose_recording_end_stops_the_preview_goes_no_further) {
  struct case_s {
    const char *reopen;
    // The step that causes the reopen. It is called with the recording running, and the end of
    // that recording is announced before the call returns.
    std::function<void(device_manager &)> change;
  };
  const std::vector<case_s> cases = {
      {"another size", [](device_manager &m) { m.set_capture_format(QStringLiteral("800x600"), 0); }},
      {"another microphone", [](device_manager &m) { m.select_microphone(1); }},
      {"hardware decoding", [](device_manager &m) { m.set_hardware_acceleration(true); }},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.reopen);
    manager_ = std::make_unique<device_manager>();
    refresh_microphones();
    // Starting from 640 x 480 gives the first row a real change of size, to 800 x 600, and lets
    // the other two rows show that a cut-short reopen keeps the format there was.
    manager_->set_capture_format(QStringLiteral("640x480"), 0);
    preview_c614();
    // The position of the row in the table, taken as a pointer difference, gives each recording
    // its own file: ended_0.mp4, ended_1.mp4 and ended_2.mp4. This needs c to be a reference into
    // the vector and not a copy.
    const QString path =
        QString::fromUtf8(getenv("COMPAT_ROOT")) + "/ended_" + QString::number(&c - cases.data()) + ".mp4";
    ASSERT_EQ(manager_->start_recording(path, core::rec::record_format_e::mp4, 640, 480, 30, {}), 0);
    // The recording is given 300 ms of material before it is interrupted, so that the file size
    // checked below says something about how it was finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->recording_duration_ms() >= 300; }, 5000));
    int ended = 0;
    // The handler runs inside the call that asked for the reopen and enters the manager again:
    // stop_preview() takes down the capture and the pipeline while that call is still on the
    // stack. When the signal returns, the reopen cannot go on with the objects it held before.
    QObject::connect(manager_.get(), &device_manager::recording_ended, [&] {
      ++ended;
      manager_->stop_preview();
    });
    c.change(*manager_);
    // No event is handled between the change and these checks, so the end of the recording and the
    // teardown must both be complete when the call returns. A reopen that went on after the
    // handler would show up as a new capture here.
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(manager_->is_recording());
    EXPECT_FALSE(manager_->is_previewing());
    EXPECT_EQ(manager_->capture(), nullptr);
    EXPECT_EQ(manager_->video_pipeline(), nullptr);
    EXPECT_GT(QFileInfo(path).size(), 0);
    // The next preview opens in the format last asked for.
    QSignalSpy first(manager_.get(), &device_manager::preview_first_frame_ready);
    manager_->start_preview_async();
    ASSERT_TRUE(first.wait(5000));
    // The label is compared as a QString because two const char pointers would be compared by
    // address. The size row expects 800 x 600, although its reopen never got that far; the other
    // two expect the 640 x 480 set at the start.
    const QSize expected = QString(c.reopen) == "another size" ? QSize(800, 600) : QSize(640, 480);
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager_->capture_resolution() == expected; }, 5000));
  }
}

// Steps of the manager that the flows above do not take, one row each: where the manager starts
// (the C614 previewing at 640 x 480, or only listed), the step, and what it must lead to.
TEST_F(manager, steps_the_flows_do_not_take_behave) {
  const QString root = QString::fromUtf8(getenv("COMPAT_ROOT"));
  // The log also holds the openings of earlier tests and rows, so the number means something just
  // in comparison with one taken before the step.
  const auto opened_channels = [] { return read_log().count(QStringLiteral("video channel opened")); };
  struct case_s {
    const char *step;
    bool previewing;
    // The steps take no argument. They reach manager_ through the fixture when they run, so they
    // work on the manager the loop has just made and not on the one that existed when the table
    // was built.
    std::function<void()> run;
  };
  const std::vector<case_s> cases = {
      {"hardware decoding switched on reopens the capture in the same format", true,
       [&] {
         QSignalSpy formats(manager_.get(), &device_manager::capture_format_changed);
         // The count is taken before the switch because the format report proves nothing by
         // itself: it gives the same 640 x 480 as before. A further opening in the log is what
         // shows that the capture was really reopened.
         const int opened = opened_channels();
         manager_->set_hardware_acceleration(true);
         ASSERT_TRUE(formats.wait(5000));
         EXPECT_EQ(formats.last().at(0).toSize(), QSize(640, 480));
         EXPECT_TRUE(QTest::qWaitFor([&] { return opened_channels() > opened; }, 5000)) << "no reopen";
         QSignalSpy frames(manager_.get(), &device_manager::frame_ready);
         EXPECT_TRUE(frames.wait(3000));
         EXPECT_TRUE(manager_->is_previewing());
         EXPECT_EQ(manager_->latest_frame().width, 640);
       }},
      {"size texts that are not a size keep the size", false,
       [&] {
         // The texts cover a wrong separator, a width of zero, no numbers at all, something after
         // the height, a negative width and a missing width.
         for (const char *text : {"1280*720", "0x720", "abc", "1280x720x", "-1280x720", "x720"}) {
           SCOPED_TRACE(text);
           // The first call sets 640 x 480 at 15, the second brings a text that is refused
           // together with the rate 0. The size stays at 640 x 480 but the rate moves from 15 to
           // 30: the rate is taken over even when the size is not.
           manager_->set_capture_format(QStringLiteral("640x480"), 15);
           manager_->set_capture_format(QString::fromLatin1(text), 0);
           QSignalSpy first(manager_.get(), &device_manager::preview_first_frame_ready);
           manager_->start_preview_async();
           ASSERT_TRUE(first.wait(5000));
           EXPECT_TRUE(QTest::qWaitFor([&] { return manager_->capture_resolution() == QSize(640, 480); }, 5000))
               << manager_->capture_resolution().width() << "x" << manager_->capture_resolution().height();
           EXPECT_EQ(manager_->capture_frame_rate(), 30) << "no rate asks for 30";
           manager_->stop_preview();
         }
       }},
      {"a second start while one is starting makes no second capture", false,
       [&] {
         QSignalSpy first(manager_.get(), &device_manager::preview_first_frame_ready);
         QSignalSpy errors(manager_.get(), &device_manager::device_error);
         manager_->start_preview_async();
         // The capture exists as soon as the start has returned, long before the first frame. Its
         // address can therefore be compared after the second call, and the same address means
         // that no other capture took its place.
         const core::av::ffmpeg_capture *capture = manager_->capture();
         ASSERT_NE(capture, nullptr);
         manager_->start_preview_async();
         EXPECT_EQ(manager_->capture(), capture);
         ASSERT_TRUE(first.wait(5000));
         // The preview is running by now. A second capture would announce a first frame of its
         // own, so the test waits on and expects silence.
         EXPECT_FALSE(first.wait(500));
         EXPECT_EQ(first.count(), 1);
         EXPECT_EQ(errors.count(), 0);
         manager_->start_preview_async();  // previewing: nothing either
         EXPECT_EQ(manager_->capture(), capture);
       }},
      {"a start with no camera does nothing and leaves the next start free", false,
       [&] {
         // The loop has already connected the C614, so this row swaps that manager for one with no
         // camera selected.
         manager_ = std::make_unique<device_manager>();
         const auto spies = spy_on_every_signal(manager_.get());
         manager_->start_preview_async();
         EXPECT_EQ(manager_->capture(), nullptr);
         EXPECT_EQ(manager_->video_pipeline(), nullptr);
         EXPECT_FALSE(manager_->is_previewing());
         // The counts are checked before preview_c614() below, whose signals the same spies would
         // record. That second start then shows that the refused one left no mark of a start still
         // in progress, which would block it.
         for (const auto &spy : spies) EXPECT_EQ(spy->count(), 0) << spy->signal().constData();
         preview_c614();
         EXPECT_TRUE(manager_->is_previewing());
       }},
      {"stopping everything while previewing stops the preview and says so once", true,
       [&] {
         QSignalSpy stopped(manager_.get(), &device_manager::all_activities_stopped);
         // The return value says whether a preview was running, while the signal is emitted at
         // each of the two calls. The second call therefore returns false and still brings the
         // count to 2.
         EXPECT_TRUE(manager_->stop_all_activities()) << "it was previewing";
         EXPECT_EQ(stopped.count(), 1);
         EXPECT_FALSE(manager_->is_previewing());
         EXPECT_EQ(manager_->capture(), nullptr);
         EXPECT_EQ(manager_->video_pipeline(), nullptr);
         EXPECT_EQ(manager_->capture_resolution(), QSize(-1, -1));
         EXPECT_FALSE(manager_->stop_all_activities()) << "nothing was previewing";
         EXPECT_EQ(stopped.count(), 2);
       }},
      {"the on-screen text switches reach a new preview's pipeline and the one it has", false,
       [&] {
         // A camera whose opening fails: its pipeline exists, but no picture is drawn (drawing the
         // text would take the fonts of a GUI application).
         set_source(b717_path, "fault busy\n");
         manager_->switch_camera(b717_path);
         manager_->set_osd_time_enabled(true);
         manager_->set_osd_info_enabled(true);
         QSignalSpy errors(manager_.get(), &device_manager::device_error);
         manager_->start_preview_async();
         // The pipeline is looked at before the event loop runs again. The opening is bound to
         // fail, and handling that failure takes the pipeline away, so these checks cannot move
         // below the wait for the error.
         ASSERT_NE(manager_->video_pipeline(), nullptr);
         EXPECT_TRUE(manager_->video_pipeline()->osd_time_enabled.load());
         EXPECT_TRUE(manager_->video_pipeline()->osd_info_enabled.load());
         // The first two switches were set before a pipeline existed and had to be carried into
         // the new one. This one is changed while the pipeline is there and must reach it at once,
         // leaving the time switch alone.
         manager_->set_osd_info_enabled(false);
         EXPECT_TRUE(manager_->video_pipeline()->osd_time_enabled.load());
         EXPECT_FALSE(manager_->video_pipeline()->osd_info_enabled.load());
         ASSERT_TRUE(errors.wait(5000));
         EXPECT_EQ(errors.at(0).at(1).toInt(), 1003);
       }},
      {"a burst of plug events gives one pass over the lists", false,
       [&] {
         QSignalSpy listed(manager_.get(), &device_manager::camera_list_changed);
         // Five rounds of two events make ten calls in quick succession. Each event has to start
         // the waiting time anew instead of asking for a pass of its own, so the ten give a single
         // list report.
         for (int i = 0; i < 5; ++i) {
           for (auto event : {platform::hotplug_event_e::REMOVED, platform::hotplug_event_e::ARRIVED}) {
             // The handler is called by name through the meta-object, so the devices themselves do
             // not change. invokeMethod returns false if the name or the argument types do not
             // match, and the ASSERT then reports a renamed handler that would otherwise go
             // unnoticed.
             ASSERT_TRUE(QMetaObject::invokeMethod(manager_.get(), "on_hotplug_event", Qt::DirectConnection,
                                                   Q_ARG(platform::hotplug_event_e, event), Q_ARG(QString, b717_path)));
           }
         }
         ASSERT_TRUE(listed.wait(3000));
         EXPECT_FALSE(listed.wait(1000)) << "a second pass";
         EXPECT_EQ(listed.count(), 1);
       }},
      {"a recording ended by a hardware-decoding reopen is finished and reported once", true,
       [&] {
         const QString path = root + "/hardware_reopen.mp4";
         ASSERT_EQ(manager_->start_recording(path, core::rec::record_format_e::mp4, 640, 480, 30, {}), 0);
         ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->recording_duration_ms() >= 500; }, 5000));
         QSignalSpy ended(manager_.get(), &device_manager::recording_ended);
         QSignalSpy errors(manager_.get(), &device_manager::record_error);
         manager_->set_hardware_acceleration(true);
         // The end may be announced inside the call above, where a later wait() could not see it,
         // so the count is read first. The timeout expected on the next line then rules out a
         // second report.
         EXPECT_TRUE(ended.count() == 1 || ended.wait(3000));
         EXPECT_FALSE(ended.wait(300));
         EXPECT_EQ(ended.count(), 1);
         // A recording ended by a reopen counts as finished and not as failed: recording_ended
         // speaks for it and record_error stays silent.
         EXPECT_EQ(errors.count(), 0);
         EXPECT_FALSE(manager_->is_recording());
         EXPECT_GT(QFileInfo(path).size(), 1000);
         QSignalSpy frames(manager_.get(), &device_manager::frame_ready);
         EXPECT_TRUE(frames.wait(5000)) << "the preview goes on";
       }},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.step);
    manager_ = std::make_unique<device_manager>();
    // The format is chosen before a camera is known. The manager has to keep it for the first
    // preview, and the rows below that expect 640 x 480 depend on that.
    manager_->set_capture_format(QStringLiteral("640x480"), 30);
    if (c.previewing) {
      preview_c614();
    } else {
      refresh();
      QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
      manager_->switch_camera(c614_path);
      ASSERT_TRUE(connected.wait(5000));
    }
    // A failed ASSERT inside a step ends that step and not the loop, so the remaining rows still
    // run, each with its own manager.
    c.run();
  }
}

TEST_F(manager, stopping_a_preview_whose_capture_is_stuck_never_feeds_a_freed_pipeline) {
  refresh();
  QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
  manager_->switch_camera(c614_path);
  ASSERT_TRUE(connected.wait(5000));
  // One picture every four seconds, paced inside the read: a stop waits out its 1,500 ms while the
  // capture thread still sleeps before its next picture.
  set_source(c614_path, "format lavfi\ninput testsrc2=size=64x48:rate=0.25,realtime=limit=20[out0]\n");
  QSignalSpy first(manager_.get(), &device_manager::preview_first_frame_ready);
  QSignalSpy frames(manager_.get(), &device_manager::frame_ready);
  manager_->start_preview_async();
  ASSERT_TRUE(first.wait(20000));
  // The pictures read while the stream was analysed come at once; once they stop coming the
  // capture thread sleeps until the next picture, four seconds after the last.
  while (frames.wait(500)) {
  }
  QElapsedTimer timer;
  timer.start();
  manager_->stop_preview();
  // This checks the setting as much as the result. A stop that returned sooner would mean that the
  // capture thread was not asleep, and the case meant here would not have occurred; 1,400 leaves
  // some slack below the 1,500 ms.
  EXPECT_GE(timer.elapsed(), 1400);
  EXPECT_FALSE(manager_->is_previewing());
  // The pipeline is gone although the capture thread may still be asleep. When that thread wakes
  // with its next picture, it must not reach the pipeline it was feeding before.
  EXPECT_EQ(manager_->video_pipeline(), nullptr);
}

TEST_F(manager, feeds_the_virtual_camera_block_and_removes_it_while_it_runs) {
  // The manager has existed since SetUp, but the worker's answer is delivered by the event loop,
  // which has not run since. A spy made here is therefore early enough.
  QSignalSpy backend(manager_.get(), &device_manager::virtual_camera_capabilities_changed);
  ASSERT_TRUE(backend.wait(3000)) << "the worker delivers the backend";
  preview_c614();
  QSignalSpy started(manager_.get(), &device_manager::virtual_camera_started);
  // A width and height of 0 leave the size to the preview: the reader below finds 1920 x 1080. The
  // answer is emitted inside the call, so it is checked without waiting.
  manager_->start_virtual_camera(0, 0, 30);
  ASSERT_EQ(started.count(), 1);
  ASSERT_TRUE(started.at(0).at(0).toBool()) << started.at(0).at(1).toString().toStdString();
  EXPECT_TRUE(manager_->is_virtual_camera_running());

  platform::vcam::virtual_camera_shared_memory_reader reader;
  ASSERT_TRUE(reader.open());
  std::vector<uint8_t> pixels;
  int width = 0, height = 0, fps = 0;
  // The block can be opened before a frame has been written to it, so reading is repeated until
  // one is there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reader.read_frame(pixels, width, height, fps); }, 3000));
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  EXPECT_EQ(fps, 30);
  // Three bytes per pixel with no padding at the end of a row: 1920 x 1080 x 3 is 6,220,800 bytes.
  EXPECT_EQ(pixels.size(), 1920u * 1080u * 3u);

  // Removal while frames flow: the camera stops under the sink's lock before the block goes.
  QSignalSpy removed(manager_.get(), &device_manager::virtual_camera_uninstalled);
  manager_->uninstall_virtual_camera_async();
  ASSERT_TRUE(removed.wait(30000));
  EXPECT_TRUE(removed.at(0).at(0).toBool()) << removed.at(0).at(1).toString().toStdString();
  EXPECT_FALSE(manager_->is_virtual_camera_running());
  QSignalSpy frames(manager_.get(), &device_manager::frame_ready);
  ASSERT_TRUE(frames.wait(2000)) << "the preview goes on";
  // Destroying the manager with a task queued and the preview running frees nothing twice.
  manager_->install_virtual_camera_async();
  manager_.reset();
}

TEST_F(manager, being_destroyed_it_waits_for_its_scans_and_tells_nobody) {
  // Scans whose answers are queued, a connect whose answer is on its way: none of it may reach a
  // receiver while the manager goes (its receivers may be going with it).
  refresh();
  manager_->switch_camera(c614_path);
  manager_->refresh_cameras_async();
  manager_->refresh_microphones_async();
  // This waits for the scans without handling events, so they have finished while their answers
  // still lie in the queue. That is the state in which the manager is to be destroyed.
  QThreadPool::globalInstance()->waitForDone();
  // The spies come after the requests, so signals emitted while those were made are not counted.
  // What they record can come just from the destruction.
  const auto spies = spy_on_every_signal(manager_.get());
  manager_.reset();
  for (const auto &spy : spies) EXPECT_EQ(spy->count(), 0) << spy->signal().constData();

  // Scans still running when the manager goes are waited for (a sanitizer sees any late touch).
  for (int cycle = 0; cycle < 5; ++cycle) {
    manager_ = std::make_unique<device_manager>();
    manager_->refresh_cameras_async();
    manager_->refresh_microphones_async();
    manager_.reset();
  }
}

TEST_F(manager, a_release_ends_in_release_finished_and_forgets_the_model) {
  connect_c614();
  ASSERT_EQ(manager_->current_device_model(), hal::device_model_e::C614);
  QSignalSpy released(manager_.get(), &device_manager::camera_release_finished);
  QSignalSpy disconnected(manager_.get(), &device_manager::camera_disconnected);
  manager_->release_camera();
  ASSERT_TRUE(released.wait(3000));
  // A release that was asked for ends in camera_release_finished alone; camera_disconnected must
  // not be sent as well, or its receivers would take the release for a lost camera.
  EXPECT_EQ(disconnected.count(), 0);
  EXPECT_EQ(manager_->current_device_model(), hal::device_model_e::UNKNOWN);
  EXPECT_EQ(manager_->device_state(c614_path), core::DISCONNECTED);
  EXPECT_FALSE(manager_->xu_capabilities().any());
  EXPECT_TRUE(manager_->uvc_controls().isEmpty());
  // The release clears what was learnt from the session, that is the model, the extension unit
  // capabilities and the control list, but not the selection.
  EXPECT_EQ(manager_->current_camera().device_path, c614_path) << "the camera stays selected";
}

TEST_F(manager, stopping_everything_with_a_session_and_releasing_answers_twice) {
  connect_c614();
  QSignalSpy released(manager_.get(), &device_manager::camera_release_finished);
  QSignalSpy stopped(manager_.get(), &device_manager::all_activities_stopped);
  // The result is false because no preview is running; an open control session does not count. The
  // call still closes that session, which brings the first camera_release_finished.
  EXPECT_FALSE(manager_->stop_all_activities());
  EXPECT_EQ(stopped.count(), 1);
  manager_->release_camera();
  // One answer belongs to the stop and one to release_camera(), which answers even though the
  // session is already being closed. A caller waiting for its own release is therefore not left
  // without a reply.
  ASSERT_TRUE(QTest::qWaitFor([&] { return released.count() >= 2; }, 3000));
  EXPECT_FALSE(released.wait(300));
  EXPECT_EQ(released.count(), 2);
}

TEST_F(manager, answers_at_once_that_the_virtual_camera_backend_is_missing_before_it_arrives) {
  // No event has been handled since construction: the worker's backend has not been adopted.
  QSignalSpy installed(manager_.get(), &device_manager::virtual_camera_installed);
  QSignalSpy uninstalled(manager_.get(), &device_manager::virtual_camera_uninstalled);
  QSignalSpy caps(manager_.get(), &device_manager::virtual_camera_capabilities_changed);
  manager_->install_virtual_camera_async();
  manager_->uninstall_virtual_camera_async();
  // Both refusals are emitted inside the calls. The count of 0 for the capabilities shows that
  // they were given before the backend arrived and not because it had turned out to be absent.
  ASSERT_EQ(installed.count(), 1);
  ASSERT_EQ(uninstalled.count(), 1);
  EXPECT_EQ(caps.count(), 0);
  for (const QSignalSpy *spy : {&installed, &uninstalled}) {
    EXPECT_FALSE(spy->at(0).at(0).toBool());
    EXPECT_EQ(spy->at(0).at(1).toString(), QString::fromUtf8("虚拟摄像头后端不可用"));
  }
  // Then the backend arrives; nothing more is answered for the two refused calls.
  ASSERT_TRUE(caps.wait(3000));
  EXPECT_EQ(installed.count(), 1);
  EXPECT_EQ(uninstalled.count(), 1);
}

TEST_F(manager, selects_cameras_and_microphones_by_path_and_index) {
  refresh();
  refresh_microphones();
  const auto microphones = manager_->microphones();
  // Three microphones are needed because index 2 is chosen by its path and index 1 by its number,
  // and both have to differ from the starting index 0.
  ASSERT_GE(microphones.size(), 3);

  QSignalSpy camera_changed(manager_.get(), &device_manager::current_camera_changed);
  QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
  manager_->set_current_camera(b717_path);
  ASSERT_EQ(camera_changed.count(), 1);
  EXPECT_EQ(camera_changed.at(0).at(0).value<platform::camera_device_info_s>().name, "VelkCam B717");
  EXPECT_EQ(manager_->current_camera().device_path, b717_path);
  manager_->set_current_camera(b717_path);  // already current
  // This path carries the same vendor and product numbers as the C614 that is listed. It must
  // still be refused: a camera is found by its whole path and not by its model.
  manager_->set_current_camera(QStringLiteral("\\\\?\\usb#vid_7a51&pid_c614#absent"));
  EXPECT_EQ(camera_changed.count(), 1);
  EXPECT_EQ(manager_->current_camera().device_path, b717_path);
  EXPECT_EQ(manager_->device_state(b717_path), core::DISCONNECTED) << "selecting does not connect";
  EXPECT_FALSE(connected.wait(300));

  QSignalSpy microphone_changed(manager_.get(), &device_manager::current_microphone_changed);
  manager_->set_current_microphone(microphones.at(2).device_path);
  ASSERT_EQ(microphone_changed.count(), 1);
  EXPECT_EQ(microphone_changed.at(0).at(0).value<platform::audio_device_info_s>().name, microphones.at(2).name);
  EXPECT_EQ(manager_->current_microphone().device_path, microphones.at(2).device_path);
  // The chosen microphone and the index are two separate pieces of state. After this choice the
  // current microphone is the third in the list while the index still says 0; code that needs the
  // device must not derive it from the index.
  EXPECT_EQ(manager_->current_microphone_index(), 0) << "a choice by path keeps the index";
  manager_->set_current_microphone(QStringLiteral("no such microphone"));
  EXPECT_EQ(microphone_changed.count(), 1);

  manager_->select_microphone(1);
  ASSERT_EQ(microphone_changed.count(), 2);
  EXPECT_EQ(manager_->current_microphone().device_path, microphones.at(1).device_path);
  // With three microphones this is 5. The index is stored as given, but there is no device at that
  // place, so the current microphone stays the one at index 1 and no change is announced.
  const int beyond = static_cast<int>(microphones.size()) + 2;
  manager_->select_microphone(beyond);
  EXPECT_EQ(manager_->current_microphone_index(), beyond);
  EXPECT_EQ(manager_->current_microphone().device_path, microphones.at(1).device_path);
  EXPECT_EQ(microphone_changed.count(), 2);
}

TEST_F(manager, follows_the_current_microphone_leaving_and_a_microphone_arriving) {
  refresh();
  refresh_microphones();
  const auto microphones = manager_->microphones();
  ASSERT_GE(microphones.size(), 2);
  manager_->select_microphone(1);
  ASSERT_TRUE(manager_->start_hotplug_monitor());
  // A copy is taken because the list is about to change, and the name is needed again to plug the
  // device back in.
  const platform::audio_device_info_s leaving = microphones.at(1);

  QSignalSpy listed(manager_.get(), &device_manager::microphone_list_changed);
  QSignalSpy changed(manager_.get(), &device_manager::current_microphone_changed);
  QSignalSpy cameras(manager_.get(), &device_manager::camera_list_changed);
  ASSERT_EQ(devhost_command({"--unplug", leaving.name.toStdString()}), 0);
  ASSERT_TRUE(listed.wait(3000));
  // The replacement is the first microphone marked as default, else the first listed.
  const auto remaining = manager_->microphones();
  ASSERT_EQ(remaining.size(), microphones.size() - 1);
  // With microphones A, B and C, B leaves and A and C remain. If C is marked as default the
  // expected index is 1, otherwise it is 0. The rule is worked out here because which device is
  // the default depends on the host.
  int expected = 0;
  for (int i = 0; i < remaining.size(); ++i) {
    if (remaining[i].is_default) {
      expected = i;
      break;
    }
  }
  // There is no further wait after the list report, so the change of microphone must belong to the
  // same pass. Unlike a choice by path, this replacement also sets the index.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<platform::audio_device_info_s>().device_path, remaining[expected].device_path);
  EXPECT_EQ(manager_->current_microphone().device_path, remaining[expected].device_path);
  EXPECT_EQ(manager_->current_microphone_index(), expected);
  EXPECT_EQ(cameras.count(), 1) << "every pass reports the camera list";

  // It comes back: the list grows, the current microphone stays.
  ASSERT_EQ(devhost_command({"--plug", leaving.name.toStdString()}), 0);
  ASSERT_TRUE(listed.wait(3000));
  EXPECT_EQ(manager_->microphones().size(), microphones.size());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(manager_->current_microphone().device_path, remaining[expected].device_path);
  manager_->stop_hotplug_monitor();
}

TEST(supported_cameras, keep_a_known_model_only_with_its_extension_unit) {
  const hal::device_profile_s *c614 = hal::device_profile_for_model(hal::device_model_e::C614);
  const hal::device_profile_s *b717 = hal::device_profile_for_model(hal::device_model_e::B717);
  ASSERT_TRUE(c614 && b717);
  // A unit is given to the filter as its 16 raw bytes in memory order, the way they lie in the
  // profile's GUID, and not as text.
  const QByteArray c614_unit(reinterpret_cast<const char *>(&c614->xu_guid), 16);
  const QByteArray b717_unit(reinterpret_cast<const char *>(&b717->xu_guid), 16);
  const QByteArray other_unit(16, '\x5A');
  const QString unknown_path = QStringLiteral("\\\\?\\usb#vid_0bda&pid_58b0&mi_00#6&1c2e1f54&0&0000#{x}\\global");
  struct case_s {
    const char *name;
    QString path;
    QList<QByteArray> units;
    bool kept;
  };
  // The path decides the model, and the unit must then be that model's own. The first 16 bytes
  // count: a unit of 20 bytes that begins correctly is kept, one cut to 15 is refused. A known
  // unit does not help a path of an unknown model.
  const case_s cases[] = {
      {"its_unit_among_others", c614_path, {other_unit, c614_unit}, true},
      {"its_unit_with_trailing_bytes", c614_path, {c614_unit + QByteArray(4, '\0')}, true},
      {"another_models_unit", c614_path, {b717_unit, other_unit}, false},
      {"its_unit_cut_short", c614_path, {c614_unit.left(15)}, false},
      {"no_units", c614_path, {}, false},
      {"unknown_model_with_a_known_unit", unknown_path, {c614_unit}, false},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    platform::camera_device_info_s camera;
    // The camera bears the name of the row, which is not a model name, so a row that is kept must
    // have been recognised by its path.
    camera.name = QString::fromLatin1(c.name);
    camera.device_path = c.path;
    camera.xu_guids = c.units;
    camera.xu_count = static_cast<int>(c.units.size());
    const auto kept = device_manager::filter_supported_cameras({camera});
    EXPECT_EQ(kept.size(), c.kept ? 1 : 0);
  }
}

// The worker called directly on this thread (it owns no thread of its own).
class device_worker_branches : public core_test::host_fixture {
 protected:
  // The factories are registered before every test here and not once per process, because the
  // first test below takes them away.
  void SetUp() override {
    log_folder();
    core_test::application();
    host_fixture::SetUp();
    platform::register_hal_platform_creators();
  }
  // Puts the factories back for whichever test follows. The manager fixture registers them just
  // once per process and would not repair this itself.
  void TearDown() override { platform::register_hal_platform_creators(); }
};

TEST_F(device_worker_branches, connects_without_a_control_session_when_the_platform_has_no_backend) {
  // This has to come after SetUp, which registers the real factories, and before the worker is
  // asked to connect.
  hal::register_factories(nullptr, nullptr);
  core::device_worker worker;
  QSignalSpy connected(&worker, &core::device_worker::connect_finished);
  QSignalSpy capabilities(&worker, &core::device_worker::capabilities_ready);
  QSignalSpy session(&worker, &core::device_worker::control_session_ready);
  // The worker runs on this thread, so its signals have been emitted when the call returns and the
  // counts need no wait.
  worker.do_connect_camera(core_test::c614());
  ASSERT_EQ(connected.count(), 1);
  EXPECT_EQ(connected.at(0).at(0).toString(), c614_path);
  // A missing backend is not a failed connection: the camera counts as connected, with no error
  // text, because its pictures do not depend on the controls. The model stays UNKNOWN, and neither
  // capabilities nor a session are announced.
  EXPECT_TRUE(connected.at(0).at(1).toBool());
  EXPECT_TRUE(connected.at(0).at(2).toString().isEmpty());
  EXPECT_EQ(connected.at(0).at(3).value<hal::device_model_e>(), hal::device_model_e::UNKNOWN);
  EXPECT_EQ(capabilities.count(), 0);
  EXPECT_EQ(session.count(), 0);
  EXPECT_EQ(worker.uvc_control(), nullptr);
  EXPECT_TRUE(read_log().contains(
      "device_worker: no UVC control backend for this platform, camera connected without control session"));
}

TEST_F(device_worker_branches, reports_a_control_session_that_does_not_open) {
  core::device_worker worker;
  QSignalSpy connected(&worker, &core::device_worker::connect_finished);
  QSignalSpy session(&worker, &core::device_worker::control_session_ready);
  // A C614 the device host does not have (by path or by name): its controls cannot be opened.
  platform::camera_device_info_s absent = core_test::c614();
  absent.name = QStringLiteral("VelkCam C614 (gone)");
  // The path keeps the vendor and product numbers of the C614, so the model is still recognised
  // and reported with the failure, while no device answers to it.
  absent.device_path = QStringLiteral(
      "\\\\?\\usb#vid_7a51&pid_c614&mi_00#7&99999999&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
  worker.do_connect_camera(absent);
  ASSERT_EQ(connected.count(), 1);
  EXPECT_FALSE(connected.at(0).at(1).toBool());
  EXPECT_EQ(connected.at(0).at(2).toString(), QString::fromUtf8("设备控制句柄打开失败"));
  EXPECT_EQ(connected.at(0).at(3).value<hal::device_model_e>(), hal::device_model_e::C614);
  EXPECT_EQ(session.count(), 0);
  EXPECT_TRUE(read_log().contains("device_worker: device_session open failed"));
  // The next connect replaces the failed session and opens the real camera.
  worker.do_connect_camera(core_test::c614());
  ASSERT_EQ(connected.count(), 2);
  EXPECT_TRUE(connected.at(1).at(1).toBool());
  EXPECT_EQ(session.count(), 1);
  // Called by hand, since no worker thread ends here that would call it.
  worker.on_worker_thread_finished();
}

TEST_F(device_worker_branches, keeps_a_thread_that_is_already_multithreaded_and_warns) {
  // The value is a failure until the thread has reached its last step. If the thread gives up
  // early at its ASSERT, the check after the join fails as well.
  HRESULT again = E_FAIL;
  // COM's apartment belongs to a thread. A thread of its own can be made multithreaded here
  // without changing the one the other tests run on.
  std::thread thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
      core::device_worker worker;
      // The thread is already multithreaded, so the worker's wish for another apartment is
      // refused. A refused CoInitializeEx must not be matched by a CoUninitialize; the worker has
      // to remember that until it finishes.
      worker.on_worker_thread_started();
      worker.on_worker_thread_finished();
    }
    // The thread's own initialisation is still in force: the worker released nothing it did
    // not acquire.
    again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE is a success too and needs its own CoUninitialize; the second one below matches the
    // thread's first call. Had the worker released the apartment, this call would have been the
    // first again and returned S_OK instead of S_FALSE.
    if (SUCCEEDED(again)) CoUninitialize();
    CoUninitialize();
  });
  thread.join();
  EXPECT_EQ(again, S_FALSE);
  EXPECT_TRUE(read_log().contains("device_worker: COM apartment mode changed, DirectShow XU control may fail"));
}

}  // namespace
