// The frameless window base on two offscreen screens side by side (96 and 144 DPI): placement
// beside an anchor with clamping, DPI-aware sizing, title-bar dragging and double click, the
// title-bar buttons, the title label, and the platform adapter's part through compat's windows.
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>

#include <compat/dwm_record.h>
#include <compat_qt/bridge.h>
#include <dwmapi.h>
#include <windows.h>

#include "frameless_test_window.h"
#include "qtest_main.h"
#include "register_resources.h"

namespace {

// The screens come from a JSON file of the offscreen platform, set before the application exists.
// Qt's own scaling is off, so that each screen reports the DPI the file gives it, as the
// conversions of the platform adapter read it.
const bool screens_configured = [] {
  // Runs during static initialisation, so before main creates the application and the platform
  // plugin reads the variable. The last argument replaces a value already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" UI_TEST_SCREENS_JSON, 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  // Carries no status; initTestCase reads it only so that the constant is used.
  return true;
}();

// Null when no screen has the name. The tests use "standard" with 96 DPI and "dense" with 144 DPI.
QScreen *screen_named(const QString &name) {
  for (QScreen *screen : QGuiApplication::screens()) {
    if (screen->name() == name) return screen;
  }
  return nullptr;
}

// A mouse event as the title bar receives it, at a global position.
void send_mouse(QWidget *target, QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::LeftButton) {
  // Qt reports the buttons still held after the event, so a release carries none. Moves sent with
  // the default arguments carry the left button, as in a drag.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  // The local position is worked out from where the target is now, so it stays right after an
  // earlier event has moved the window.
  QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, held, Qt::NoModifier);
  // Delivered at once and through the event filters, so the caller can check the window on its
  // next line.
  QCoreApplication::sendEvent(target, &event);
}

}  // namespace

class frm_base_test : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    register_application_resources();
    QVERIFY(screens_configured);
    // The tests name both screens, and the expected positions below count on the second one
    // starting at x 1920.
    QCOMPARE(QGuiApplication::screens().size(), 2);
  }

  void init_runs_the_steps_window_ui_signals_data() {
    frameless_test_window window;
    // The window's constructor calls init() after building its widgets, and each override notes
    // its name, so the list is the order in which the base calls them.
    QCOMPARE(window.steps, QStringList({"window", "ui", "signals", "data"}));
  }

  // Qt Test runs this first and then calls the test of the same name once for each row. The
  // columns must match the QFETCH names and types there.
  void place_relative_puts_the_frame_by_mode_and_keeps_it_on_the_screen_data() {
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");
    // Anchor 800..1399 × 300..699, centre (1099, 499); window 400 × 300.
    const QRect anchor(800, 300, 600, 400);
    const QSize w(400, 300);
    // The window's right side touches the anchor's left: x is 800 − 400 = 400, and the tops are
    // level at 300.
    QTest::newRow("mode 0 left, tops level") << anchor << 0 << w << QPoint(400, 300);
    // Centred on the anchor's middle line: y is 499 − 300 / 2 = 349.
    QTest::newRow("mode 1 left, centred") << anchor << 1 << w << QPoint(400, 349);
    // The anchor ends at 300 + 400 = 700, so y is 700 − 300 = 400.
    QTest::newRow("mode 2 left, bottoms level") << anchor << 2 << w << QPoint(400, 400);
    // The window's bottom touches the anchor's top, y 300 − 300 = 0, and x is 1099 − 200 = 899.
    QTest::newRow("mode 3 above") << anchor << 3 << w << QPoint(899, 0);
    QTest::newRow("mode 4 below") << anchor << 4 << w << QPoint(899, 700);
    // Starts where the anchor ends, at 800 + 600 = 1400.
    QTest::newRow("mode 5 right") << anchor << 5 << w << QPoint(1400, 349);
    QTest::newRow("mode 6 centred") << anchor << 6 << w << QPoint(899, 349);
    // Right edges level inside the anchor: x is 1400 − 400 = 1000.
    QTest::newRow("mode 7 inside top right") << anchor << 7 << w << QPoint(1000, 300);
    // Modes outside 0 to 7, tried here with 8 and −1, fall back to the anchor's own corner.
    QTest::newRow("mode 8 anchor corner") << anchor << 8 << w << QPoint(800, 300);
    QTest::newRow("mode -1 anchor corner") << anchor << -1 << w << QPoint(800, 300);
    // Unclamped, x would be 100 − 400 = −300.
    QTest::newRow("left of an anchor at the left edge is clamped to it")
        << QRect(100, 100, 200, 200) << 0 << w << QPoint(0, 100);
    // The window would run from 1900 to 2300 on a screen 1920 wide, so it is pushed back to 1920 −
    // 400 = 1520 and covers part of the anchor. The anchor's centre is y 199, which gives 199 −
    // 150 = 49.
    QTest::newRow("right of an anchor at the right edge overlaps it")
        << QRect(1700, 100, 200, 200) << 5 << w << QPoint(1520, 49);
    QTest::newRow("above an anchor at the top is clamped to the top")
        << QRect(800, 50, 200, 200) << 3 << w << QPoint(699, 0);
    // When both edges cannot be kept, the bottom one wins: 1080 − 1200 = −120, with the top of the
    // window off the screen.
    QTest::newRow("a window taller than the screen ends on its bottom edge")
        << anchor << 0 << QSize(400, 1200) << QPoint(400, -120);
    // The anchor decides the screen, not the resulting position: 2000 − 400 = 1600 would lie on
    // the first screen, so x becomes 1920.
    QTest::newRow("an anchor on the second screen clamps to that screen")
        << QRect(2000, 300, 600, 400) << 0 << w << QPoint(1920, 300);
  }
  void place_relative_puts_the_frame_by_mode_and_keeps_it_on_the_screen() {
    QFETCH(QRect, anchor);
    QFETCH(int, mode);
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    frameless_test_window window;
    window.resize(size);
    window.place_relative(anchor, mode);
    // Uses the frame rectangle, the same one that place_relative puts beside the anchor.
    QCOMPARE(window.frame_rect().topLeft(), expected);
  }

  void resize_logical_converts_96_dpi_units_for_the_window_screen() {
    frameless_test_window window;
    window.setScreen(screen_named("standard"));
    QVERIFY(window.resize_logical(300, 200));
    QCOMPARE(window.size(), QSize(300, 200));

    window.setScreen(screen_named("dense"));
    // At 144 DPI one logical unit is 1.5 pixels, so 300 becomes 450.
    QVERIFY(window.resize_logical(300, 201));
    QCOMPARE(window.size(), QSize(450, 302));  // 301.5 rounds away from zero

    // A size with a zero or negative side is refused with false and the window keeps the size it
    // had, as the last comparison shows.
    QVERIFY(!window.resize_logical(0, 100));
    QVERIFY(!window.resize_logical(100, -5));
    QCOMPARE(window.size(), QSize(450, 302));
  }

  void device_to_logical_pixels_gives_96_dpi_units_and_0_below_1() {
    QScreen *dense = screen_named("dense");
    // The reverse of the conversion above: 450 × 96 / 144 = 300.
    QCOMPARE(frm_base::device_to_logical_pixels(450, dense), 300);
    QCOMPARE(frm_base::device_to_logical_pixels(450, screen_named("standard")), 450);
    // No screen named: the primary one.
    QCOMPARE(frm_base::device_to_logical_pixels(450, nullptr),
             frm_base::device_to_logical_pixels(450, QGuiApplication::primaryScreen()));
    QCOMPARE(frm_base::device_to_logical_pixels(0, dense), 0);
    // Values below 1 give 0 without regard to the screen, even when none is named.
    QCOMPARE(frm_base::device_to_logical_pixels(-3, nullptr), 0);
  }

  void a_left_drag_on_the_title_bar_moves_the_window_until_release() {
    frameless_test_window window;
    window.resize(400, 300);
    window.move(100, 100);
    window.set_title_bar_draggable(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Pressed at (50, 10) inside the window. The drag keeps that offset, so the move to (450, 310)
    // puts the window at (400, 300).
    send_mouse(window.title_bar, QEvent::MouseButtonPress, QPoint(150, 110));
    send_mouse(window.title_bar, QEvent::MouseMove, QPoint(450, 310));
    QCOMPARE(window.pos(), QPoint(400, 300));
    send_mouse(window.title_bar, QEvent::MouseButtonRelease, QPoint(450, 310));
    // This move still reports the left button as held, so it is the release seen by the base that
    // ends the drag, not the button state of the move.
    send_mouse(window.title_bar, QEvent::MouseMove, QPoint(700, 700));
    QCOMPARE(window.pos(), QPoint(400, 300));
    // The press that started the drag was consumed by the filter and did not reach the title bar.
    QCOMPARE(window.title_bar->presses, 0);
  }

  void presses_that_cannot_drag_are_consumed_and_a_right_press_is_not() {
    frameless_test_window window;
    window.resize(400, 300);
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.set_title_bar_draggable(false);  // installs the filter, dragging off
    send_mouse(window.title_bar, QEvent::MouseButtonPress, QPoint(150, 110));
    send_mouse(window.title_bar, QEvent::MouseMove, QPoint(450, 310));
    QCOMPARE(window.pos(), QPoint(100, 100));
    // The press is consumed although dragging is off, so the title bar's count stays at 0.
    QCOMPARE(window.title_bar->presses, 0);

    window.set_title_bar_draggable(true);
    send_mouse(window.title_bar, QEvent::MouseButtonPress, QPoint(150, 110), Qt::RightButton);
    // The right button is not the filter's concern, and the press goes on to the title bar.
    QCOMPARE(window.title_bar->presses, 1);

    window.showMaximized();
    send_mouse(window.title_bar, QEvent::MouseButtonPress, QPoint(150, 110));
    // Read after maximising, which itself moves the window.
    const QPoint maximised_at = window.pos();
    send_mouse(window.title_bar, QEvent::MouseMove, QPoint(450, 310));
    QCOMPARE(window.pos(), maximised_at);
    // Still 1: the left press on the maximised window was consumed too, without starting a drag.
    QCOMPARE(window.title_bar->presses, 1);
  }

  void a_double_click_maximises_only_when_asked_and_a_max_button_exists() {
    frameless_test_window window;
    window.init_max_button();
    window.set_title_bar_draggable(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *max_button = window.findChild<QPushButton *>("btnMax");
    QSignalSpy clicks(max_button, &QPushButton::clicked);

    // Maximising by double click is off until asked for, even with the filter installed and the
    // button ready.
    send_mouse(window.title_bar, QEvent::MouseButtonDblClick, QPoint(20, 20));
    QCOMPARE(clicks.count(), 0);
    window.set_double_click_maximize(true);
    send_mouse(window.title_bar, QEvent::MouseButtonDblClick, QPoint(20, 20));
    QCOMPARE(clicks.count(), 1);
    QVERIFY(window.isMaximized());

    frameless_test_window without_max(false);
    without_max.set_double_click_maximize(true);
    without_max.set_title_bar_draggable(true);
    QMouseEvent double_click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                             Qt::NoModifier);
    // Calls the filter directly to see its answer: the double click is consumed even when there is
    // no button to press.
    QVERIFY(without_max.eventFilter(without_max.title_bar, &double_click));
    QVERIFY(!without_max.isMaximized());
  }

  void title_buttons_get_icons_and_tips_and_toggle_the_window_state() {
    frameless_test_window window;
    window.init_min_button();
    window.init_max_button();
    window.init_fullscreen_button();
    window.init_close_button();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *min = window.findChild<QPushButton *>("btnMin");
    auto *max = window.findChild<QPushButton *>("btnMax");
    auto *full = window.findChild<QPushButton *>("btnFullscreen");
    auto *close = window.findChild<QPushButton *>("btnClose");
    for (QPushButton *button : {min, max, full, close}) {
      // The test window gives each button its object name as text, so an empty text shows that the
      // init call replaced it with the icon.
      QVERIFY(button->text().isEmpty());
      QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
    }
    QCOMPARE(min->toolTip(), QString("最小化窗口"));
    QCOMPARE(min->iconSize(), QSize(15, 15));
    QCOMPARE(close->toolTip(), QString("关闭窗口"));
    QCOMPARE(close->iconSize(), QSize(11, 11));

    QCOMPARE(max->toolTip(), QString("最大化窗口"));
    QCOMPARE(max->iconSize(), QSize(14, 14));
    max->click();
    QVERIFY(window.isMaximized());
    // The tip and icon size change together with the state, before click() returns, and the second
    // click restores the first tip.
    QCOMPARE(max->toolTip(), QString("还原窗口"));
    QCOMPARE(max->iconSize(), QSize(12, 12));
    max->click();
    QVERIFY(!window.isMaximized());
    QCOMPARE(max->toolTip(), QString("最大化窗口"));

    QCOMPARE(full->toolTip(), QString("全屏显示"));
    QCOMPARE(full->iconSize(), QSize(16, 16));
    full->click();
    QVERIFY(window.isFullScreen());
    QCOMPARE(full->toolTip(), QString("退出全屏"));
    QCOMPARE(full->iconSize(), QSize(12, 12));
    full->click();
    QVERIFY(!window.isFullScreen());
    QCOMPARE(full->toolTip(), QString("全屏显示"));

    min->click();
    QVERIFY(window.isMinimized());
    // Restored first, so that the close is tried on a normal window; a minimised one still counts
    // as visible in Qt.
    window.showNormal();
    close->click();
    QVERIFY(!window.isVisible());
  }

  void the_title_label_follows_the_window_title() {
    frameless_test_window window;
    window.setWindowTitle("实时预览");
    QCOMPARE(window.findChild<QLabel *>("customTitleLabel")->text(), QString("实时预览"));
    window.setWindowTitle("second");
    QCOMPARE(window.findChild<QLabel *>("customTitleLabel")->text(), QString("second"));
  }

  void the_styled_title_bar_is_dark_over_a_black_client_area() {
    frameless_test_window window;
    window.style_title_bar();
    window.style_client_area();
    window.init_fullscreen_button();
    window.init_min_button();
    window.init_max_button();
    window.init_close_button();
    window.setWindowTitle("实时预览");
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage picture = window.grab().toImage();
    QDir().mkpath(UI_TEST_ARTIFACTS);
    QVERIFY(picture.save(UI_TEST_ARTIFACTS "/frameless_window.png"));
    // A point in the title bar, which is 32 high, between the label and the buttons on the right.
    QCOMPARE(QColor(picture.pixel(200, 4)).name(), QString("#1a1d23"));
    QCOMPARE(QColor(picture.pixel(200, 150)).name(), QString("#000000"));
    QCOMPARE(QColor(picture.pixel(0, 150)).name(), QString("#2a2d33"));  // the client area's border
  }

  void the_platform_adapter_gets_the_frame_edges_and_corners_of_the_window() {
    frameless_test_window window;
    window.resize(400, 300);
    window.move(100, 100);
    window.apply_frameless_style();
    QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
    // Only the left edge may resize, which the two hit tests at the end tell apart.
    window.set_resize_edges(true, false, false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const HWND hwnd = compat_qt::window_of(&window);
    QVERIFY(hwnd);
    DWORD corners = 0;
    QVERIFY(
        compat_dwm_window_attribute(reinterpret_cast<HWND>(window.winId()), DWMWA_WINDOW_CORNER_PREFERENCE, &corners));
    QCOMPARE(corners, static_cast<DWORD>(DWMWCP_ROUND));

    // The window's native events reach the adapter: its left edge resizes, its top does not.
    RECT frame{};
    // Hit tests take screen coordinates, so the points are measured from the frame's real
    // position.
    QVERIFY(GetWindowRect(hwnd, &frame));
    // Packs a point as the message expects it, y in the upper 16 bits and x in the lower. The
    // masks keep a negative coordinate from spilling into the other half. For x 102 and y 200 the
    // value is 200 × 65536 + 102 = 13107302.
    const auto at = [](LONG x, LONG y) {
      return static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF));
    };
    // Two pixels inside the edge and 100 away from the corner, so that only one edge can answer.
    QCOMPARE(static_cast<int>(SendMessageW(hwnd, WM_NCHITTEST, 0, at(frame.left + 2, frame.top + 100))), HTLEFT);
    QVERIFY(SendMessageW(hwnd, WM_NCHITTEST, 0, at(frame.left + 100, frame.top + 2)) != HTTOP);
  }
};

SUITE_QTEST_MAIN(frm_base_test)
#include "frm_base_test.moc"
