// Window services of the Windows platform adapter: frameless styling, the native messages that
// make a frameless window behave like a framed one, DPI conversion and cursor clipping.
#include "platform/windows/window/win_platform_adapter.h"

#include <QPoint>
#include <QScreen>
#include <QWidget>

#include <dwmapi.h>

#include "platform/windows/window/win_dwm_attributes.h"
#include "platform/windows/window/win_window_geometry.h"

namespace platform {

namespace {

// A COLORREF holds red in its lowest byte and blue in the third, the reverse of the usual RRGGBB
// notation: 0x38 = 56 is red, 0x3D = 61 is blue.
constexpr DWORD caption_colour = 0x003D3B38;  // COLORREF of red 56, green 59, blue 61
constexpr DWORD text_colour = 0x00D2CBC8;     // COLORREF of red 200, green 203, blue 210
// A widget with no maximum set reports this value, so a smaller one means a real limit.
constexpr int qt_unlimited_size = 16777215;   // QWIDGETSIZE_MAX

// winId creates the native window if the widget has none yet, so calling this can have that side
// effect.
HWND native_window(QWidget *widget) { return reinterpret_cast<HWND>(widget->winId()); }

bool nearest_monitor(HWND hwnd, MONITORINFO &info) {
  info = MONITORINFO{};
  // GetMonitorInfoW fails unless cbSize is set. Because of MONITOR_DEFAULTTONEAREST, a window
  // lying outside every screen still gets a monitor.
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  return monitor && GetMonitorInfoW(monitor, &info);
}

}  // namespace

platform_adapter_i *platform_adapter() {
  // Never destroyed: windows and the crash handler may reach it until the process ends.
  static platform_adapter_i *const adapter = new win_platform_adapter;
  return adapter;
}

win_platform_adapter::~win_platform_adapter() { release_single_instance(); }

// Qt::Window keeps the widget a top-level window even when it has a parent.
Qt::WindowFlags win_platform_adapter::preview_window_flags() const { return Qt::Window | Qt::FramelessWindowHint; }
Qt::WindowFlags win_platform_adapter::main_window_flags() const { return Qt::Window | Qt::FramelessWindowHint; }
Qt::WindowFlags win_platform_adapter::auxiliary_window_flags() const { return Qt::Window | Qt::FramelessWindowHint; }

void win_platform_adapter::prepare_native_window(QWidget *) {}

QIcon win_platform_adapter::window_icon(const QIcon &icon) const { return icon; }

void win_platform_adapter::apply_frameless_style(QWidget *widget) {
  if (!widget) return;
  // Set before native_window, so a native window first created there already has the attribute.
  widget->setAttribute(Qt::WA_TranslucentBackground);
  HWND hwnd = native_window(widget);
  if (!hwnd) return;
  // The results of these three calls are ignored: a system that does not know an attribute refuses
  // it, and the window merely keeps its default look.
  set_dwm_attribute(hwnd, DWMWA_WINDOW_CORNER_PREFERENCE, DWMWCP_ROUND);
  set_dwm_attribute(hwnd, DWMWA_CAPTION_COLOR, caption_colour);
  set_dwm_attribute(hwnd, DWMWA_TEXT_COLOR, text_colour);
  // Keeping the overlapped-window bits keeps snapping and the minimise and maximise animations;
  // WM_NCCALCSIZE then takes the frame away again.
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(frameless_window_style(style)));
  // Changing the style bits alone leaves the old frame in place. SWP_FRAMECHANGED makes Windows
  // send WM_NCCALCSIZE, which on_calc_size answers; the other flags leave position, size and
  // stacking order as they are.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

void win_platform_adapter::apply_rounded_corners(QWidget *widget) {
  if (!widget) return;
  HWND hwnd = native_window(widget);
  if (hwnd) set_dwm_attribute(hwnd, DWMWA_WINDOW_CORNER_PREFERENCE, DWMWCP_ROUND);
}

// The edges stored here are what on_hit_test looks up; for a widget without an entry it leaves the
// message alone.
void win_platform_adapter::set_resize_edges(QWidget *widget, bool left, bool top, bool right, bool bottom) {
  if (!widget) return;
  resize_edges_.insert(widget, resize_edges_s{left, top, right, bottom});
}

// True means that the message is answered and *result holds the value for Windows; false leaves it
// to the normal handling, with *result untouched.
bool win_platform_adapter::handle_native_event(QWidget *widget, const QByteArray &event_type, void *message,
                                               qintptr *result) {
  // The event type is checked before the cast, because message points to a MSG only for Windows
  // messages.
  if (!widget || !message || !result || event_type != QByteArrayLiteral("windows_generic_MSG")) return false;
  const MSG &msg = *static_cast<const MSG *>(message);
  switch (msg.message) {
    case WM_NCCALCSIZE: return on_calc_size(widget, msg, result);
    case WM_GETMINMAXINFO: return on_min_max_info(widget, msg, result);
    case WM_NCHITTEST: return on_hit_test(widget, msg, result);
    default: return false;
  }
}

bool win_platform_adapter::on_calc_size(QWidget *, const MSG &msg, qintptr *result) {
  // Only with wParam TRUE does lParam point to NCCALCSIZE_PARAMS.
  if (msg.wParam != TRUE) return false;
  // The whole window is client area; a maximised one fills exactly its monitor's work area
  // instead of spilling its invisible frame onto the neighbouring screen.
  if (IsZoomed(msg.hwnd)) {
    MONITORINFO info;
    auto *params = reinterpret_cast<NCCALCSIZE_PARAMS *>(msg.lParam);
    // On entry rgrc[0] is the proposed window rectangle, on return the client area. Left unchanged
    // it makes both equal, so no frame remains. A maximised window proposed as -8, -8 to 1928,
    // 1048 on a work area of 0, 0 to 1920, 1040 gets the latter.
    if (params && nearest_monitor(msg.hwnd, info)) params->rgrc[0] = info.rcWork;
  }
  *result = 0;
  return true;
}

bool win_platform_adapter::on_min_max_info(QWidget *widget, const MSG &msg, qintptr *result) {
  auto *info = reinterpret_cast<MINMAXINFO *>(msg.lParam);
  if (!info) return false;
  // Windows has filled the structure with its defaults; a field is replaced only where the widget
  // sets a limit of its own.
  if (widget->minimumWidth() > 0) info->ptMinTrackSize.x = widget->minimumWidth();
  if (widget->minimumHeight() > 0) info->ptMinTrackSize.y = widget->minimumHeight();
  if (widget->maximumWidth() < qt_unlimited_size) info->ptMaxTrackSize.x = widget->maximumWidth();
  if (widget->maximumHeight() < qt_unlimited_size) info->ptMaxTrackSize.y = widget->maximumHeight();
  MONITORINFO monitor;
  if (nearest_monitor(msg.hwnd, monitor)) {
    info->ptMaxSize.x = monitor.rcWork.right - monitor.rcWork.left;
    info->ptMaxSize.y = monitor.rcWork.bottom - monitor.rcWork.top;
    // The maximised position counts from the monitor's corner, not from the desktop's origin. On a
    // monitor starting at x = 1920 with a 60 pixel taskbar on its left, the work area starts at
    // 1980 and the value is 1980 - 1920 = 60.
    info->ptMaxPosition.x = monitor.rcWork.left - monitor.rcMonitor.left;
    info->ptMaxPosition.y = monitor.rcWork.top - monitor.rcMonitor.top;
  }
  *result = 0;
  return true;
}

bool win_platform_adapter::on_hit_test(QWidget *widget, const MSG &msg, qintptr *result) {
  auto it = resize_edges_.constFind(widget);
  if (it == resize_edges_.constEnd()) return false;
  RECT window{};
  // The window rectangle and the position in lParam are both in screen coordinates, so they can be
  // compared directly.
  if (!GetWindowRect(msg.hwnd, &window)) return false;
  const POINT point = point_from_lparam(msg.lParam);
  const int hit = resize_hit_test(window, point.x, point.y, *it);
  // Away from the enabled edges the message is passed on, so the inside of the window keeps its
  // usual hit test.
  if (hit == HTNOWHERE) return false;
  *result = hit;
  return true;
}

int win_platform_adapter::logical_to_device_pixels(int value, QScreen *screen) const {
  // Zero and negative values come back unchanged, so -1 stays -1, while device_to_logical_pixels
  // turns them into 0. Without a screen there is no DPI to scale by.
  if (value <= 0 || !screen) return value;
  return scale_logical_to_device(value, screen->logicalDotsPerInch());
}

int win_platform_adapter::device_to_logical_pixels(int value, QScreen *screen) const {
  if (value <= 0) return 0;
  if (!screen) return value;
  return scale_device_to_logical(value, screen->logicalDotsPerInch());
}

bool win_platform_adapter::clip_cursor_to_widget(QWidget *widget) {
  if (!widget) return false;
  const QPoint top_left = widget->mapToGlobal(QPoint(0, 0));
  // Right and bottom lie just outside the area: a widget of 640 x 480 at 100, 50 gives 100, 50,
  // 740, 530.
  const RECT area{top_left.x(), top_left.y(), top_left.x() + widget->width(), top_left.y() + widget->height()};
  return ClipCursor(&area) != FALSE;
}

// A null rectangle lets the cursor move over the whole desktop again, whoever had clipped it.
void win_platform_adapter::release_cursor_clip() { ClipCursor(nullptr); }

}  // namespace platform
