// Window services of the platform adapter on real widgets with compat windows: the frameless
// style, and the native messages that give a frameless window its size limits, its maximised
// size and its resize edges.
#include <gtest/gtest.h>

#include <QWidget>

#include <compat/window_bridge.h>
#include <compat_qt/bridge.h>

#include "platform/windows/window/win_platform_adapter.h"
#include "qt_test_application.h"

namespace {

// Qt labels native window messages on Windows with this event type. Handlers get the message as a
// void pointer, so the type has to be checked before the pointer is read as a MSG.
const QByteArray generic_msg = QByteArrayLiteral("windows_generic_MSG");

// Each test gets a fresh adapter and a widget with a native window at a known screen position.
// Messages go straight into the adapter through send(), so its answer is seen without Qt's own
// handling in between.
class frameless_window : public testing::Test {
 protected:
  void SetUp() override {
    widget_.resize(400, 300);
    // Asking for the id forces Qt to create the native window, which a widget that was never shown
    // does not have yet.
    widget_.winId();
    hwnd_ = compat_qt::window_of(&widget_);
    ASSERT_NE(hwnd_, nullptr);
    // Place the window where the hit tests expect it: left 100, top 200, right 500, bottom 500.
    ASSERT_TRUE(SetWindowPos(hwnd_, nullptr, 100, 200, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE));
  }

  // Sends one message through the adapter as the bridge delivers it: the widget's own id.
  bool send(UINT message, WPARAM wparam, LPARAM lparam, qintptr &result, const QByteArray &type = generic_msg) {
    MSG msg{reinterpret_cast<HWND>(widget_.winId()), message, wparam, lparam, 0, POINT{0, 0}};
    // Starts at -1, so a 0 seen afterwards was written by the adapter and not left over.
    result = -1;
    return adapter_.handle_native_event(&widget_, type, &msg, &result);
  }

  compat_window_record record() {
    compat_window_record r{};
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(compat_window_get_record(hwnd_, &r));
    return r;
  }

  QApplication &application_ = platform_test::application();  // before any widget
  platform::win_platform_adapter adapter_;
  QWidget widget_;
  HWND hwnd_ = nullptr;
};

// Packs a screen point as mouse messages carry it, y in the high word and x in the low one: (499,
// 350) becomes 0x015E01F3. The cast to unsigned keeps a large or negative y from being shifted
// into the sign bit of an int.
LPARAM point(int x, int y) { return static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF)); }

}  // namespace

TEST_F(frameless_window, frameless_style_turns_a_popup_into_an_overlapped_window_with_a_translucent_background) {
  // The forced start style has the popup bit, so the expected style below proves that bit is
  // removed while the visible bit survives.
  SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
  adapter_.apply_frameless_style(&widget_);
  EXPECT_EQ(record().style, static_cast<DWORD>(WS_VISIBLE | WS_OVERLAPPEDWINDOW));
  EXPECT_TRUE(widget_.testAttribute(Qt::WA_TranslucentBackground));

  // A null widget must be tolerated by each of these calls, and clipping the cursor reports
  // failure for it.
  adapter_.apply_frameless_style(nullptr);
  adapter_.apply_rounded_corners(nullptr);
  adapter_.set_resize_edges(nullptr, true, true, true, true);
  EXPECT_FALSE(adapter_.clip_cursor_to_widget(nullptr));
  EXPECT_EQ(static_cast<int>(adapter_.main_window_flags()), 0x801);
}

TEST_F(frameless_window, size_calculation_makes_everything_client_area_and_a_maximised_window_fills_the_work_area) {
  qintptr result = 0;
  NCCALCSIZE_PARAMS params{};
  // On entry rgrc[0] is the proposed window rectangle, on return the client rectangle. Leaving it
  // unchanged with result 0 therefore leaves no room for a system frame.
  const RECT proposed{90, 190, 510, 510};
  params.rgrc[0] = proposed;

  ASSERT_TRUE(send(WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params), result));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(params.rgrc[0].left, proposed.left);
  EXPECT_EQ(params.rgrc[0].bottom, proposed.bottom);

  // params still holds the proposed rectangle here, so the work area found after the second call
  // was put there by the adapter.
  ShowWindow(hwnd_, SW_MAXIMIZE);
  ASSERT_TRUE(send(WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params), result));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor));
  EXPECT_EQ(params.rgrc[0].left, monitor.rcWork.left);
  EXPECT_EQ(params.rgrc[0].top, monitor.rcWork.top);
  EXPECT_EQ(params.rgrc[0].right, monitor.rcWork.right);
  EXPECT_EQ(params.rgrc[0].bottom, monitor.rcWork.bottom);

  // With FALSE the lparam points to a single RECT and not to NCCALCSIZE_PARAMS, and the adapter
  // leaves the message to Qt.
  EXPECT_FALSE(send(WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&params.rgrc[0]), result));
  EXPECT_FALSE(send(WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params), result, "xcb_generic_event_t"));
}

TEST_F(frameless_window, min_max_query_takes_the_widget_limits_and_the_work_area) {
  struct case_s {
    QSize minimum, maximum;
    POINT min_track, max_track;  // expected; -1 means left at Windows' default
  };
  // A minimum of 0 and a maximum of QWIDGETSIZE_MAX mean "no limit", judged separately for width
  // and height. The last row's 16777214 is one below QWIDGETSIZE_MAX and so still counts as a real
  // limit.
  const case_s cases[] = {
      {{320, 240}, {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX}, {320, 240}, {-1, -1}},
      {{0, 180}, {800, QWIDGETSIZE_MAX}, {-1, 180}, {800, -1}},
      {{0, 0}, {16777214, 600}, {-1, -1}, {16777214, 600}},
  };
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor));
  for (const case_s &c : cases) {
    widget_.setMinimumSize(c.minimum);
    widget_.setMaximumSize(c.maximum);
    MINMAXINFO info{};
    // No widget limit is negative, so -1 shows which fields the adapter left untouched.
    info.ptMinTrackSize = POINT{-1, -1};
    info.ptMaxTrackSize = POINT{-1, -1};
    qintptr result = 0;
    ASSERT_TRUE(send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info), result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(info.ptMinTrackSize.x, c.min_track.x);
    EXPECT_EQ(info.ptMinTrackSize.y, c.min_track.y);
    EXPECT_EQ(info.ptMaxTrackSize.x, c.max_track.x);
    EXPECT_EQ(info.ptMaxTrackSize.y, c.max_track.y);
    EXPECT_EQ(info.ptMaxSize.x, monitor.rcWork.right - monitor.rcWork.left);
    EXPECT_EQ(info.ptMaxSize.y, monitor.rcWork.bottom - monitor.rcWork.top);
    // The maximised position is relative to the monitor's own corner, not to the virtual screen.
    // If monitor and work area both start at x = 1920, the expected x is 0.
    EXPECT_EQ(info.ptMaxPosition.x, monitor.rcWork.left - monitor.rcMonitor.left);
    EXPECT_EQ(info.ptMaxPosition.y, monitor.rcWork.top - monitor.rcMonitor.top);
  }
}

TEST_F(frameless_window, hit_test_resizes_only_from_registered_edges_of_the_window_rectangle) {
  qintptr result = 0;
  EXPECT_FALSE(send(WM_NCHITTEST, 0, point(499, 350), result)) << "never registered";

  adapter_.set_resize_edges(&widget_, false, false, false, false);
  EXPECT_FALSE(send(WM_NCHITTEST, 0, point(499, 350), result)) << "registered without edges";

  // Allows the right and bottom edges only; the table below relies on left and top staying barred.
  adapter_.set_resize_edges(&widget_, false, false, true, true);  // replaces the entry
  struct case_s {
    int x, y;
    bool handled;
    qintptr code;
  };
  // The window spans x 100 to 499 and y 200 to 499. (103, 203) lies in a corner whose edges are
  // both barred, yet it is handled, with HTBORDER; 493 is just inside the right band and is left
  // to Qt.
  const case_s cases[] = {{103, 203, true, HTBORDER},
                          {497, 497, true, HTBOTTOMRIGHT},
                          {499, 350, true, HTRIGHT},
                          {493, 350, false, 0},
                          {300, 350, false, 0}};
  for (const case_s &c : cases) {
    const bool handled = send(WM_NCHITTEST, 0, point(c.x, c.y), result);
    EXPECT_EQ(handled, c.handled) << c.x << "," << c.y;
    if (c.handled) {
      EXPECT_EQ(result, c.code) << c.x << "," << c.y;
    }
  }
  // The same point gave HTRIGHT above, so the refusal depends on the message alone.
  EXPECT_FALSE(send(WM_MOVE, 0, point(499, 350), result)) << "other messages go to Qt";
}

TEST(platform_adapter_dpi, without_a_screen_values_pass_except_non_positive_logical_results) {
  platform::platform_adapter_i *adapter = platform::platform_adapter();
  ASSERT_EQ(adapter, platform::platform_adapter());
  struct case_s {
    int value, device, logical;
  };
  // Without a screen nothing is scaled. Only -3 differs by direction: it stays -3 as device pixels
  // and becomes 0 as logical pixels.
  const case_s cases[] = {{5, 5, 5}, {0, 0, 0}, {-3, -3, 0}};
  for (const case_s &c : cases) {
    EXPECT_EQ(adapter->logical_to_device_pixels(c.value, nullptr), c.device);
    EXPECT_EQ(adapter->device_to_logical_pixels(c.value, nullptr), c.logical);
  }
}
