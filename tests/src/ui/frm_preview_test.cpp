// The preview window over the view model and a fake device manager, on the offscreen platform
// (no OpenGL): the form's object names, the initial tool bar, the video area's geometry, fitting
// to a height, the menus with the settings they save, the microphone level and its decay, the
// CPU drawing of frames, messages and closing.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

#include "fake_beauty_popup.h"
#include "fake_device_manager.h"
#include "frm_preview.h"
#include "gl_video_widget.h"
#include "mic_level_button.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "viewmodels/camera_view_model.h"

namespace {

// The connection and the error signals use the same path, so an error concerns the connected
// camera.
const QString camera_path = QStringLiteral("camera-0");

platform::resolution_info_s offered(int width, int height, QList<int> rates) { return {QSize(width, height), rates}; }

// The name doubles as the device path, so two microphones with different names are also different
// devices.
platform::audio_device_info_s microphone(const QString &name) {
  platform::audio_device_info_s mic;
  mic.name = name;
  mic.device_path = name;
  return mic;
}

// Chooses the item whose text is `text` in the next menu that opens; records the menu's items
// (with a check mark when checked). An empty text closes the menu without a choice.
struct menu_chooser {
  // Added to and not cleared, so each opened menu needs a chooser of its own.
  QStringList items;
  bool opened = false;
  // Grabbed before the choice, because the menu is gone once an item is taken.
  QImage picture;
  // Call this before the click that opens the menu: the click returns only when the menu closes,
  // and the timer fires inside the menu's loop. The timer keeps a plain pointer to the chooser,
  // which therefore has to live until it has fired.
  void arm(const QString &text) {
    QTimer::singleShot(0, [this, text] {
      auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
      // With no menu open, `opened` stays false, which is how a test sees that a click opened
      // nothing.
      if (!menu) return;
      opened = true;
      picture = menu->grab().toImage();
      QAction *pick = nullptr;
      for (QAction *action : menu->actions()) {
        if (action->isSeparator()) continue;
        // A checked item is recorded with a star, as in "30*", but compared without it, so arm()
        // takes the text as the menu shows it.
        items << action->text() + (action->isChecked() ? "*" : "");
        if (action->text() == text) pick = action;
      }
      // The menu must be closed here too, or the click that opened it would not return.
      if (!pick) {
        menu->close();
        return;
      }
      // As a user chooses: the item highlighted, then Return.
      menu->setActiveAction(pick);
      QTest::keyClick(menu, Qt::Key_Return);
    });
  }
};

// A frame of red on the left half and green on the right, in the given layout.
core::av::video_frame_s two_colour_frame(int width, int height, int format = core::av::pixel_format_rgba) {
  const int bpp = core::av::bytes_per_pixel(format);
  core::av::video_frame_s frame;
  frame.width = width;
  frame.height = height;
  frame.format = format;
  // Eight spare bytes end each row, so code that takes width × bytes per pixel for the row length
  // draws a skewed picture. A 320 wide RGBA row takes 320 × 4 + 8 = 1288 bytes.
  frame.stride = width * bpp + 8;
  frame.data = QByteArray(frame.stride * height, '\0');
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows start a whole stride apart, pixels within a row only `bpp` bytes.
      uchar *px = reinterpret_cast<uchar *>(frame.data.data()) + y * frame.stride + x * bpp;
      const uchar red = x < width / 2 ? 255 : 0, green = x < width / 2 ? 0 : 255;
      // BGRA swaps the first and third byte and leaves green where it is, so all layouts show the
      // same two colours.
      px[0] = format == core::av::pixel_format_bgra ? 0 : red;
      px[1] = green;
      px[2] = format == core::av::pixel_format_bgra ? red : 0;
      // Only layouts with four bytes have an alpha byte; with three, this would write into the
      // next pixel.
      if (bpp == 4) px[3] = 255;
    }
  }
  return frame;
}

// Screenshots for a person, one folder per test program.
void save_picture(const QImage &picture, const QString &name) {
  const QString folder = QStringLiteral(UI_TEST_ARTIFACTS);
  QDir().mkpath(folder);
  // QVERIFY returns from this helper only: the test is marked as failed but runs on.
  QVERIFY(picture.save(folder + "/" + name + ".png"));
}

}  // namespace

class frm_preview_test : public QObject {
  Q_OBJECT

  QString data_;
  // Shared with the view model. The tests keep their own reference to send its signals and read
  // the calls it records.
  std::shared_ptr<fake_device_manager> manager;
  std::unique_ptr<camera_view_model> model;
  // Works on the view model through a plain pointer, so it must go before the model does.
  std::unique_ptr<frm_preview> window;
  // Not owned here: the factory sets it for each window, and the popup belongs to the parent
  // widget it was given.
  fake_beauty_popup *popup = nullptr;

  template <typename T = QWidget>
  T *child(const char *name) {
    return window->findChild<T *>(QString::fromLatin1(name));
  }
  // An absent key gives an invalid QVariant, which lets a test tell a value that was not saved
  // from one that was.
  QVariant stored(const QString &key) {
    QSettings settings(data_ + "/VelkClient/config.ini", QSettings::IniFormat);
    return settings.value(key);
  }
  // Connects the camera: the view model reads the offered formats and settles at 1920 x 1080.
  void connect_camera(int frame_rate) {
    // The lists must be in place before the connection signal, on which the view model reads them.
    // They differ on purpose: 60 only at 1920 x 1080, low rates at 640 x 480 and a single one in
    // portrait.
    manager->resolutions = {offered(1920, 1080, {15, 30, 60}), offered(1280, 720, {15, 30}), offered(640, 480, {5, 10}),
                            offered(1080, 1920, {30})};
    emit manager->camera_connected(camera_path, true, QString());
    emit manager->capture_format_changed(QSize(1920, 1080), frame_rate);
    // Drops the calls made while connecting, so that a test sees only what its own steps send.
    manager->calls.clear();
  }

 private slots:
  void initTestCase() {
    register_application_resources();
    // The test run has to set COMPAT_ROOT; settings and saved files are looked for below it.
    data_ = QString::fromLocal8Bit(std::getenv("COMPAT_ROOT")) + "/share";
    qputenv("XDG_DATA_HOME", data_.toLocal8Bit());
    // Registered once, before the first window is built, and used for the window of each test.
    set_preview_beauty_popup_factory([this](QWidget *parent) {
      popup = new fake_beauty_popup(parent);
      return popup;
    });
  }

  void init() {
    // Removed before the model and the window are built, so that no choice saved by an earlier
    // test reaches them.
    QFile::remove(data_ + "/VelkClient/config.ini");
    manager = std::make_shared<fake_device_manager>();
    manager->microphone_list = {microphone("Mic A"), microphone("Mic B")};
    model = std::make_unique<camera_view_model>(manager);
    // Sent once the model exists to hear it and before the window is built, so the window starts
    // with both microphones known.
    emit manager->microphone_list_changed();
    window = std::make_unique<frm_preview>(model.get());
    manager->calls.clear();
  }

  void cleanup() {
    // Users go before what they use: the window points at the model, and the model at the manager.
    window.reset();
    model.reset();
    manager.reset();
  }

  // One row for each widget, so a missing name is reported by itself. The names are what the code
  // looks up, and renaming a widget in the form breaks that link without a compile error.
  void the_form_names_every_widget_the_window_and_its_base_look_for_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("class_name");
    const QList<std::pair<const char *, const char *>> widgets = {
        {"customTitleBar", "QWidget"},
        {"logoLabel", "QLabel"},
        {"customTitleLabel", "QLabel"},
        {"widget", "QWidget"},
        {"btnFullscreen", "QPushButton"},
        {"btnMin", "QPushButton"},
        {"btnMax", "QPushButton"},
        {"btnClose", "QPushButton"},
        {"clientArea", "QWidget"},
        {"videoDisplayArea", "QWidget"},
        {"videoSurface", "QLabel"},
        {"lblErrorText", "QLabel"},
        {"overlayContainer", "QWidget"},
        {"overlayTopLeftStatus", "QWidget"},
        {"lblVcamStatus", "QLabel"},
        {"lblBeautyStatus", "QLabel"},
        {"recordStatusContainer", "QWidget"},
        {"lblRecordingBlink", "QLabel"},
        {"lblRecordTimer", "QLabel"},
        {"btnExitFullscreen", "QPushButton"},
        {"videoToolbar", "QWidget"},
        {"btnRecord", "QPushButton"},
        {"btnSnapshot", "QPushButton"},
        {"resContainer", "QWidget"},
        {"resBtn", "QPushButton"},
        {"fpsBtn", "QPushButton"},
        {"btnMirrorToggle", "QPushButton"},
        {"btnVcamToggle", "QPushButton"},
        {"beautyContainer", "QWidget"},
        {"beautyStateBtn", "QPushButton"},
        {"beautyMenuBtn", "QPushButton"},
        {"micContainer", "QWidget"},
        {"micStateBtn", "mic_level_button"},
        {"micMenuBtn", "QPushButton"},
    };
    for (const auto &[name, class_name] : widgets) QTest::newRow(name) << name << class_name;
  }
  void the_form_names_every_widget_the_window_and_its_base_look_for() {
    QFETCH(QString, name);
    QFETCH(QString, class_name);
    QWidget *found = window->findChild<QWidget *>(name);
    QVERIFY(found);
    // Compares the exact class, not a base class: a plain QPushButton as micStateBtn would fail,
    // since the level is shown by mic_level_button.
    QCOMPARE(QString::fromLatin1(found->metaObject()->className()), class_name);
  }

  void the_window_starts_hidden_with_the_idle_tool_bar() {
    QVERIFY(!window->isVisible());
    QCOMPARE(window->objectName(), QString("frm_preview"));
    QCOMPARE(window->windowTitle(), QString("实时预览"));
    QCOMPARE(child<QLabel>("customTitleLabel")->text(), QString("实时预览"));
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(child<QPushButton>("btnRecord")->toolTip(), QString("单击开始录像"));
    QVERIFY(child<QPushButton>("btnRecord")->text().isEmpty());
    QVERIFY(!child<QPushButton>("btnRecord")->icon().isNull());
    QCOMPARE(child<QPushButton>("btnSnapshot")->toolTip(), QString("单击抓拍图片"));
    QCOMPARE(child<QPushButton>("btnVcamToggle")->toolTip(), QString("点击开启虚拟摄像头"));
    QCOMPARE(child<QPushButton>("micStateBtn")->toolTip(), QString("音频采集已启用，单击禁用"));
    QCOMPARE(child<QPushButton>("micMenuBtn")->toolTip(), QString("选择麦克风设备"));
    QCOMPARE(child<QPushButton>("resBtn")->toolTip(), QString("点击选择分辨率"));
    // Without a camera there are no frame rates to choose from.
    QCOMPARE(child<QPushButton>("fpsBtn")->toolTip(), QString("当前仅一个可用帧率，不可切换"));
    // isHidden() is asked instead of isVisible(), because the window itself is not shown yet and
    // so none of its children is visible.
    QVERIFY(child<QWidget>("btnMirrorToggle")->isHidden());
    QVERIFY(child<QWidget>("beautyContainer")->isHidden());
    QVERIFY(child<QWidget>("lblVcamStatus")->isHidden());
    QVERIFY(child<QWidget>("recordStatusContainer")->isHidden());
    QVERIFY(child<QWidget>("btnExitFullscreen")->isHidden());
    // A child of the window itself and not of the tool bar, because it has to stay when full
    // screen hides the tool bar.
    QCOMPARE(child<QWidget>("btnExitFullscreen")->parentWidget(), window.get());
    QVERIFY(child<QWidget>("logoLabel")->isHidden());
    QVERIFY(child<QLabel>("videoSurface")->movie());  // the loading animation
    QCOMPARE(child<QLabel>("videoSurface")->movie()->fileName(), QString(frm_preview::loading_animation_path));
    // The beauty popup is bound to the view model: its switch reaches the view model.
    QVERIFY(popup);
    // The fake signals only a real change, and it starts as off, so true is what makes it emit.
    popup->set_beauty_enabled(true);
    QVERIFY(model->is_beauty_enabled());
  }

  void the_mirror_button_follows_the_camera_capabilities_and_client_settings() {
    hal::xu_capabilities_s caps{};
    caps.bytes[16] = 1;
    caps.bytes[17] = 1;
    emit manager->device_capabilities_ready(caps, false, false);
    QVERIFY(!child<QWidget>("btnMirrorToggle")->isHidden());
    hal::client_settings_status_s status;
    status.mirror = true;
    // The icon and tip come from the settings the camera reports, not from the click.
    emit manager->xu_client_settings_updated(status);
    QCOMPARE(child<QPushButton>("btnMirrorToggle")->toolTip(), QString("水平镜像已开启，单击关闭"));
    child<QPushButton>("btnMirrorToggle")->click();
    // The second argument is 0 because the mirror is on; the next test starts with it off and gets
    // 1.
    QCOMPARE(manager->calls_of("set_xu_client_settings_async"), QStringList{"set_xu_client_settings_async(1,0)"});
    // The command is followed by a read of the settings; the icon waits for their answer.
    QCOMPARE(manager->calls.mid(manager->calls.indexOf("set_xu_client_settings_async(1,0)") + 1, 1),
             QStringList{"query_xu_client_settings_async()"});
    QCOMPARE(child<QPushButton>("btnMirrorToggle")->toolTip(), QString("水平镜像已开启，单击关闭"));
    status.mirror = false;
    emit manager->xu_client_settings_updated(status);
    QCOMPARE(child<QPushButton>("btnMirrorToggle")->toolTip(), QString("点击开启水平镜像"));
  }

  void a_camera_that_refuses_the_mirror_leaves_the_icon_off() {
    hal::xu_capabilities_s caps{};
    caps.bytes[16] = 1;
    caps.bytes[17] = 1;
    emit manager->device_capabilities_ready(caps, false, false);
    // Kept as the picture to compare with later, drawn at one fixed size so that the images can be
    // compared directly.
    const QImage off = child<QPushButton>("btnMirrorToggle")->icon().pixmap(24, 24).toImage();
    // The whole list of calls is compared below, so calls made on receiving the capabilities must
    // not be in it.
    manager->calls.clear();
    child<QPushButton>("btnMirrorToggle")->click();
    QCOMPARE(manager->calls, (QStringList{"set_xu_client_settings_async(1,1)", "query_xu_client_settings_async()"}));
    // The camera kept its picture as it was: its settings still say no mirror.
    hal::client_settings_status_s status;
    status.mirror = false;
    // The answer contradicts the click, and the icon must follow the answer.
    emit manager->xu_client_settings_updated(status);
    QCOMPARE(child<QPushButton>("btnMirrorToggle")->toolTip(), QString("点击开启水平镜像"));
    QCOMPARE(child<QPushButton>("btnMirrorToggle")->icon().pixmap(24, 24).toImage(), off);
    // A camera that takes it reports the mirror on: the icon follows.
    status.mirror = true;
    emit manager->xu_client_settings_updated(status);
    QCOMPARE(child<QPushButton>("btnMirrorToggle")->toolTip(), QString("水平镜像已开启，单击关闭"));
    QVERIFY(child<QPushButton>("btnMirrorToggle")->icon().pixmap(24, 24).toImage() != off);
  }

  void the_video_keeps_its_aspect_inside_the_video_area() {
    // Window 1002 × 570: title bar 32, tool bar 36, client margins 1 → video area 1000 × 500.
    window->resize(1002, 570);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(child<QWidget>("videoDisplayArea")->size(), QSize(1000, 500));
    // A 16:9 picture 500 high is 500 × 16 / 9 = 889 wide, and the rest is shared between both
    // sides: (1000 − 889) / 2 = 55.
    QCOMPARE(child<QWidget>("videoSurface")->geometry(), QRect(55, 0, 889, 500));
    // The overlay covers exactly the picture, so its marks lie on the video and not on the black
    // bars.
    QCOMPARE(child<QWidget>("overlayContainer")->geometry(), QRect(55, 0, 889, 500));
    // No OpenGL on this platform: no GL widget joins the window.
    QVERIFY(!window->findChild<gl_video_widget *>());
    const QRect error = child<QWidget>("lblErrorText")->geometry();
    QCOMPARE(error.left(), 55);
    // QRect's right() is the last column inside, 55 + 889 − 1 = 943, so the text is as wide as the
    // picture.
    QCOMPARE(error.right(), 943);
    QCOMPARE(error.top(), 286);
    QCOMPARE(error.bottom(), 499);
    // The exit-full-screen button sits 8 px from the top-right corner.
    QCOMPARE(child<QWidget>("btnExitFullscreen")->geometry(), QRect(1002 - 36 - 8, 8, 36, 36));
  }

  void fitting_to_a_height_keeps_the_video_aspect_in_96_dpi_units() {
    window->fit_to_height(720);
    // Title bar, tool bar and margins take 32 + 36 + 2 = 70. The video gets 650, its width is 650
    // × 16 / 9 = 1156 rounded, and the two side margins make 1158.
    QCOMPARE(window->size(), QSize(1158, 720));
    // A height of 70 leaves nothing for the video, so the call changes nothing.
    window->fit_to_height(70);
    QCOMPARE(window->size(), QSize(1158, 720));
    connect_camera(30);
    model->set_resolution("1080 x 1920");
    // Portrait: the screen's available height replaces the given one.
    const int available = window->screen()->availableGeometry().height();
    window->fit_to_height(720);
    QCOMPARE(window->height(), available);
    // The same sum as above with the portrait ratio, starting from the available height and not
    // from 720.
    QCOMPARE(window->width(), static_cast<int>(std::lround((available - 70) * 1080.0 / 1920.0)) + 2);
  }

  void choosing_a_resolution_keeps_or_adapts_the_frame_rate_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("expected_rate");
    // An invalid value in this column means that the rate must not be saved at all.
    QTest::addColumn<QVariant>("saved_rate");
    QTest::newRow("60 is not offered at 1280 x 720: 30") << 60 << "1280 x 720" << 30 << QVariant(30);
    // Neither 5 nor 10 matches the running 30, so the last rate in the list is taken.
    QTest::newRow("5, 10 offered while at 30: the last, 10") << 30 << "640 x 480" << 10 << QVariant(10);
    QTest::newRow("30 offered: kept, not saved again") << 30 << "1280 x 720" << 30 << QVariant();
  }
  void choosing_a_resolution_keeps_or_adapts_the_frame_rate() {
    QFETCH(int, rate);
    QFETCH(QString, choice);
    QFETCH(int, expected_rate);
    QFETCH(QVariant, saved_rate);
    connect_camera(rate);
    // Clears what connecting may have saved, so that the values read below can only come from the
    // choice.
    QSettings(data_ + "/VelkClient/config.ini", QSettings::IniFormat).remove("video");
    menu_chooser chooser;
    chooser.arm(choice);
    // Returns after the menu has closed, so the results can be checked directly.
    child<QPushButton>("resBtn")->click();
    QVERIFY(chooser.opened);
    QVERIFY(chooser.items.contains("1920 x 1080*"));
    QCOMPARE(stored("video/defaultResolution").toString(), choice);
    QCOMPARE(model->current_resolution(), choice);
    QCOMPARE(model->current_frame_rate(), expected_rate);
    QCOMPARE(child<QPushButton>("resBtn")->text(), choice);
    QCOMPARE(child<QPushButton>("fpsBtn")->text(), QString::number(expected_rate));
    // The rate is saved as text, so the expected number is turned into a string before comparing.
    QCOMPARE(stored("video/defaultFrameRate"),
             saved_rate.isValid() ? QVariant(QString::number(saved_rate.toInt())) : QVariant());
    // The camera gets the new size together with the adapted rate, not the size with the old rate.
    QCOMPARE(manager->calls_of("set_capture_format").last(),
             QString("set_capture_format(%1,%2)").arg(choice).arg(expected_rate));
  }

  void choosing_the_current_resolution_saves_and_sends_nothing() {
    connect_camera(30);
    QSettings(data_ + "/VelkClient/config.ini", QSettings::IniFormat).remove("video");
    menu_chooser chooser;
    chooser.arm("1920 x 1080");
    child<QPushButton>("resBtn")->click();
    QVERIFY(chooser.opened);
    // Picking the checked item is no change, so neither the settings nor the camera hear of it.
    QVERIFY(!stored("video/defaultResolution").isValid());
    QVERIFY(manager->calls_of("set_capture_format").isEmpty());
  }

  void the_frame_rate_menu_offers_the_rates_and_opens_only_with_a_choice() {
    connect_camera(30);
    QCOMPARE(child<QPushButton>("fpsBtn")->toolTip(), QString("点击选择帧率"));
    menu_chooser chooser;
    chooser.arm("60");
    child<QPushButton>("fpsBtn")->click();
    QCOMPARE(chooser.items, QStringList({"15", "30*", "60"}));
    QCOMPARE(model->current_frame_rate(), 60);
    QCOMPARE(stored("video/defaultFrameRate").toInt(), 60);
    QCOMPARE(child<QPushButton>("fpsBtn")->text(), QString("60"));

    // Portrait is offered with 30 only, so there is nothing to choose.
    model->set_resolution("1080 x 1920");  // one rate only
    QCOMPARE(child<QPushButton>("fpsBtn")->toolTip(), QString("点击选择帧率"));
    menu_chooser none;
    none.arm("30");
    child<QPushButton>("fpsBtn")->click();
    // No menu loop ran, so the timer is still waiting. It fires here, while `none` is alive, and
    // finds no menu.
    QApplication::processEvents();
    QVERIFY(!none.opened);
  }

  void the_microphone_menu_selects_a_microphone_or_turns_sound_off() {
    menu_chooser chooser;
    chooser.arm("Mic B");
    child<QPushButton>("micMenuBtn")->click();
    // The item that turns sound off follows the microphones, and its check mark stands for sound
    // being off.
    QCOMPARE(chooser.items, QStringList({"Mic A*", "Mic B", "禁用音频采集"}));
    QCOMPARE(model->current_mic_index(), 1);

    menu_chooser off;
    off.arm("禁用音频采集");
    child<QPushButton>("micMenuBtn")->click();
    QVERIFY(!model->is_mic_enabled());
    QCOMPARE(child<QPushButton>("micStateBtn")->toolTip(), QString("音频采集已禁用，单击启用"));

    menu_chooser again;
    again.arm("禁用音频采集");
    child<QPushButton>("micMenuBtn")->click();
    // The chosen microphone keeps its mark while sound is off, so that turning sound on again can
    // return to it. The stars show both states at once.
    QCOMPARE(again.items, QStringList({"Mic A", "Mic B*", "禁用音频采集*"}));
    QVERIFY(!model->is_mic_enabled());  // already off: nothing happens
  }

  void the_level_bar_shows_the_level_and_falls_8_points_every_150_ms() {
    auto *button = window->findChild<mic_level_button *>("micStateBtn");
    // Levels above 1 are cut to 1: the bar shows 1.0 for 1.2.
    emit manager->audio_level_changed(1.2f, true);
    QCOMPARE(button->level(), 0.0f);  // queued: not yet
    QTRY_COMPARE(button->level(), 1.0f);
    emit manager->audio_level_changed(0.5f, false);
    QTRY_COMPARE(button->level(), 0.5f);
    // From 0.5 down by 0.08 each time. The last step would give −0.06 and stops at 0. Each value
    // lasts 150 ms, long enough for the repeated check to see it.
    for (float expected : {0.42f, 0.34f, 0.26f, 0.18f, 0.10f, 0.02f, 0.0f}) {
      QTRY_COMPARE_WITH_TIMEOUT(button->level(), expected, 1000);
    }
    // Raised again, so that there is a level to clear when the microphone is turned off.
    emit manager->audio_level_changed(0.5f, false);
    QTRY_COMPARE(button->level(), 0.5f);
    model->toggle_mic();
    // Cleared at once by turning the microphone off, without the gradual fall.
    QCOMPARE(button->level(), 0.0f);
  }

  void recording_and_virtual_camera_switch_the_tool_bar() {
    // The model's signals are sent directly, so the tool bar is tested without a real recording.
    emit model->recording_changed(true);
    QCOMPARE(child<QPushButton>("btnRecord")->toolTip(), QString("正在录制视频中，单击停止录像！"));
    // Resolution, frame rate and sound are locked for the length of a recording.
    QVERIFY(!child<QWidget>("resBtn")->isEnabled());
    QVERIFY(!child<QWidget>("fpsBtn")->isEnabled());
    QVERIFY(!child<QWidget>("micStateBtn")->isEnabled());
    QVERIFY(!child<QWidget>("recordStatusContainer")->isHidden());
    QCOMPARE(child<QLabel>("lblRecordingBlink")->movie()->state(), QMovie::Running);
    emit model->record_time_changed("00:00:07");
    QCOMPARE(child<QLabel>("lblRecordTimer")->text(), QString("00:00:07"));
    emit model->recording_changed(false);
    QVERIFY(child<QWidget>("resBtn")->isEnabled());
    QVERIFY(child<QWidget>("fpsBtn")->isEnabled());
    // Only the recording marks go away; the controls locked above become usable again.
    QVERIFY(child<QWidget>("recordStatusContainer")->isHidden());

    emit model->vcam_changed(true);
    QCOMPARE(child<QPushButton>("btnVcamToggle")->toolTip(), QString("虚拟摄像头已开启"));
    QVERIFY(!child<QWidget>("lblVcamStatus")->isHidden());
  }

  void without_a_pipeline_frames_are_drawn_on_the_cpu_letterboxed_data() {
    QTest::addColumn<int>("format");
    // The three layouts differ in byte order or pixel size, and each must give the same colours on
    // screen.
    QTest::newRow("RGBA") << int(core::av::pixel_format_rgba);
    QTest::newRow("BGRA") << int(core::av::pixel_format_bgra);
    QTest::newRow("RGB24") << int(core::av::pixel_format_rgb24);
  }
  void without_a_pipeline_frames_are_drawn_on_the_cpu_letterboxed() {
    QFETCH(int, format);
    window->resize(1002, 570);
    window->start_preview_display();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(manager->calls_of("start_preview_async").size(), 1);
    // Put in place before frame_ready, which carries only a number and no picture.
    manager->frame = two_colour_frame(320, 240, format);
    emit manager->preview_first_frame_ready();
    emit manager->frame_ready(1);
    // The first frame has to take the loading animation off the label. Waited for, because the
    // change does not come with the signal itself.
    QTRY_VERIFY(child<QLabel>("videoSurface")->movie() == nullptr);
    auto *surface = child<QLabel>("videoSurface");
    // 4:3 in the 889 × 500 surface of a 16:9 preview: 667 wide, from x 111.
    QTRY_COMPARE(QColor(surface->grab().toImage().pixel(200, 250)).name(), QString("#ff0000"));
    const QImage picture = surface->grab().toImage();
    // The picture runs from x 111 to 777 and changes colour in its middle, near 444. So 200 is red
    // and 700 green, while 50 and 840 lie in the black bars.
    QCOMPARE(QColor(picture.pixel(700, 250)).name(), QString("#00ff00"));
    QCOMPARE(QColor(picture.pixel(50, 250)).name(), QString("#000000"));
    QCOMPARE(QColor(picture.pixel(840, 250)).name(), QString("#000000"));
    // A second start while running raises the window and does not restart the preview.
    window->start_preview_display();
    QCOMPARE(manager->calls_of("start_preview_async").size(), 1);
  }

  void the_recording_window_for_a_person_to_look_at() {
    connect_camera(30);
    hal::xu_capabilities_s caps{};
    caps.bytes[17] = 1;
    emit manager->device_capabilities_ready(caps, false, false);
    // Gives a window of (540 − 70) × 16 / 9 = 836 plus 2, so 838 wide, in which the whole tool bar
    // has to fit.
    window->fit_to_height(540);
    window->start_preview_display();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // A grey picture, so that the red recording marks stand out.
    manager->frame = two_colour_frame(320, 180);
    for (qsizetype i = 0; i < manager->frame.data.size(); ++i) {
      // Each fourth byte is alpha and stays 255. Counting over the whole buffer works because a
      // row is 320 × 4 + 8 = 1288 bytes, a multiple of 4.
      if (i % 4 != 3) manager->frame.data[i] = static_cast<char>(0x50);
    }
    emit manager->preview_first_frame_ready();
    emit manager->frame_ready(1);
    emit model->recording_changed(true);
    emit model->record_time_changed("00:01:07");
    emit model->vcam_changed(true);
    emit manager->audio_level_changed(0.6f, false);
    // Waited for before the picture is taken, so that the level bar has something to show.
    QTRY_COMPARE(window->findChild<mic_level_button *>("micStateBtn")->level(), 0.6f);
    QTRY_COMPARE(QColor(child<QLabel>("videoSurface")->grab().toImage().pixel(100, 100)).name(), QString("#505050"));
    save_picture(window->grab().toImage(), "preview_recording");
    // Everything the tool bar shows fits: every control lies inside the window.
    for (const char *name : {"btnRecord", "btnSnapshot", "resBtn", "fpsBtn", "btnMirrorToggle", "btnVcamToggle",
                             "micStateBtn", "micMenuBtn"}) {
      QWidget *control = child(name);
      // The controls sit in nested containers, so their place is turned into window coordinates
      // before comparing.
      const QRect in_window(control->mapTo(window.get(), QPoint(0, 0)), control->size());
      QVERIFY2(window->rect().contains(in_window), name);
    }
    menu_chooser chooser;
    // No item has an empty text, so the menu is photographed and closed without changing a
    // setting.
    chooser.arm(QString());
    // The recording has to end first: the resolution button is disabled during one, and click() on
    // it would open nothing.
    emit model->recording_changed(false);
    child<QPushButton>("resBtn")->click();
    save_picture(chooser.picture, "preview_resolution_menu");
    menu_chooser mics;
    mics.arm(QString());
    child<QPushButton>("micMenuBtn")->click();
    save_picture(mics.picture, "preview_microphone_menu");
  }

  // The notices open modal over the window, but nothing waits for them: the signal's handler has
  // returned with the notice still open.
  void a_saved_file_shows_the_notice_for_its_folder_data() {
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QString>("title");
    QTest::newRow("snapshot") << false << "抓拍成功";
    QTest::newRow("recording") << true << "录像已保存";
  }
  void a_saved_file_shows_the_notice_for_its_folder() {
    QFETCH(bool, recording);
    QFETCH(QString, title);
    const QString folder = QString::fromLocal8Bit(std::getenv("COMPAT_ROOT"));
    if (recording) {
      emit model->record_saved(folder + "/record_20261217_081500_000.mp4");
    } else {
      emit model->snapshot_saved(folder + "/snapshot_20261217_081500_000.jpg");
    }
    // Looked up right after the signal, with no event loop in between, so a handler that waited
    // for the notice would not even get this far.
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    QVERIFY(dialog);
    QCOMPARE(dialog->parentWidget(), window.get());
    QCOMPARE(dialog->windowTitle(), title);
    QString tip;
    // The notice carries the folder in the tool tip of one of its labels, which is found by having
    // a tip at all.
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
      if (!label->toolTip().isEmpty()) tip = label->toolTip();
    }
    // Compared as an absolute path, since COMPAT_ROOT may be written in another form.
    QCOMPARE(tip, QDir(folder).absolutePath());
    if (!recording) save_picture(dialog->grab().toImage(), "saved_file_notice");
    // Becomes null when the dialog is deleted, which shows that a closed notice does not stay
    // behind as a child of the window. Deletion comes later than accept(), so it is waited for.
    const QPointer<QDialog> notice = dialog;
    dialog->accept();
    QTRY_VERIFY(notice.isNull());
  }

  void a_sleeping_camera_hides_the_tool_bar_and_the_overlay() {
    window->start_preview_display();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Asleep there is no picture to act on, so the controls and the marks over the video go
    // together. Waking must bring both back without a new start.
    emit model->camera_sleep_changed(true);
    QVERIFY(child<QWidget>("videoToolbar")->isHidden());
    QVERIFY(child<QWidget>("overlayContainer")->isHidden());
    QVERIFY(child<QWidget>("btnExitFullscreen")->isHidden());
    save_picture(window->grab().toImage(), "preview_camera_asleep");
    emit model->camera_sleep_changed(false);
    QVERIFY(!child<QWidget>("videoToolbar")->isHidden());
    QVERIFY(!child<QWidget>("overlayContainer")->isHidden());
  }

  void the_beauty_switch_goes_through_the_popup_to_the_view_model() {
    QVERIFY(popup);
    // The button does not set the model itself: it switches the popup, whose signal reaches the
    // model, and the tip then follows.
    child<QPushButton>("beautyStateBtn")->click();
    QVERIFY(popup->enabled);
    QVERIFY(model->is_beauty_enabled());
    QCOMPARE(child<QPushButton>("beautyStateBtn")->toolTip(), QString("美颜已启用，单击禁用"));
    child<QPushButton>("beautyMenuBtn")->click();
    // The popup is told to open under the button that was clicked.
    QCOMPARE(popup->anchors, QList<QWidget *>{child("beautyMenuBtn")});
    child<QPushButton>("beautyStateBtn")->click();
    QVERIFY(!model->is_beauty_enabled());
    QCOMPARE(child<QPushButton>("beautyStateBtn")->toolTip(), QString("美颜已禁用，单击启用"));
  }

  void a_preview_error_shows_the_no_signal_picture_and_the_text() {
    window->resize(1002, 570);
    window->start_preview_display();
    // The text sent with the error is the one shown to the user, unchanged.
    emit manager->device_error(camera_path, 1002, "打开摄像头超时");
    QTRY_VERIFY(!child<QWidget>("lblErrorText")->isHidden());
    QCOMPARE(child<QLabel>("lblErrorText")->text(), QString("打开摄像头超时"));
    // The label now holds a still picture in place of the loading animation.
    QVERIFY(!child<QLabel>("videoSurface")->pixmap().isNull());
    save_picture(window->grab().toImage(), "preview_no_signal");
  }

  // Warnings stay until the user closes them; nothing waits for that either.
  void a_failure_gives_one_warning_with_the_reason_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("shown");
    QTest::newRow("snapshot") << "snapshot"
                              << "抓拍失败|没有可用的画面";
    QTest::newRow("recording") << "recording"
                               << "录像失败|没有可用的画面";
    QTest::newRow("virtual camera") << "virtual camera"
                                    << "虚拟摄像头|没有可用的画面";
  }
  void a_failure_gives_one_warning_with_the_reason() {
    QFETCH(QString, failure);
    QFETCH(QString, shown);
    const QString reason = "没有可用的画面";
    if (failure == "snapshot") emit model->snapshot_failed(reason);
    if (failure == "recording") emit model->record_failed(reason);
    // This signal reports success as well, so the failure is told by its first argument and the
    // reason by the second.
    if (failure == "virtual camera") emit model->vcam_started(false, reason);
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    QVERIFY(box);
    QCOMPARE(box->windowTitle() + "|" + box->text(), shown);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    // A single OK button: the warning informs and asks nothing.
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->standardButton(box->buttons().first()), QMessageBox::Ok);
    const QPointer<QMessageBox> warning = box;
    box->accept();
    QTRY_VERIFY(warning.isNull());
    // Nothing modal is left once it is closed, so one failure gave one warning and not two.
    QVERIFY(!QApplication::activeModalWidget());
  }

  void closing_hides_the_window_and_stops_every_activity() {
    window->start_preview_display();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Created before the close, because a spy counts only the signals sent after it exists.
    QSignalSpy stopped(model.get(), &camera_view_model::all_activities_stopped);
    window->close();
    QVERIFY(!window->isVisible());
    // One close stops everything exactly once, both in the model's signal and in the call to the
    // manager.
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(manager->calls_of("stop_all_activities").size(), 1);
  }

  void full_screen_goes_through_the_view_model() {
    window->start_preview_display();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    child<QPushButton>("btnFullscreen")->click();
    // The model holds the state and the window follows it, so both are checked after each click.
    QVERIFY(model->is_fullscreen());
    QVERIFY(window->isFullScreen());
    QVERIFY(child<QWidget>("customTitleBar")->isHidden());
    QVERIFY(child<QWidget>("videoToolbar")->isHidden());
    // With title bar and tool bar hidden, this button is the visible way back.
    QVERIFY(!child<QWidget>("btnExitFullscreen")->isHidden());
    QCOMPARE(child<QWidget>("btnExitFullscreen")->geometry(), QRect(window->width() - 44, 8, 36, 36));
    save_picture(window->grab().toImage(), "preview_full_screen");
    child<QPushButton>("btnExitFullscreen")->click();
    QVERIFY(!model->is_fullscreen());
    QVERIFY(!window->isFullScreen());
    QVERIFY(!child<QWidget>("customTitleBar")->isHidden());
  }

  void a_resolution_change_while_maximised_refits_after_restoring() {
    connect_camera(30);
    // The anchor gives both the place and the height: its 400 is the height the window is fitted
    // to below.
    window->set_anchor_rect(QRect(500, 50, 300, 400));
    window->start_preview_display();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->showMaximized();
    const QSize maximised = window->size();
    model->set_resolution("640 x 480");
    // A maximised window keeps its size; the new ratio is applied only once it is restored.
    QCOMPARE(window->size(), maximised);
    window->showNormal();
    // 400 high: width round(330 × 4 / 3) + 2 = 442; placed left of the anchor.
    QTRY_COMPARE(window->size(), QSize(442, 400));
    // Left of the anchor with the tops level: x is 500 − 442 = 58 and y is the anchor's 50.
    QCOMPARE(window->pos(), QPoint(58, 50));
  }
};

SUITE_QTEST_MAIN(frm_preview_test)
#include "frm_preview_test.moc"
