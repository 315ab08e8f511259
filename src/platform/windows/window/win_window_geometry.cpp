/*
 * Works out frameless-window geometry from plain numbers, with no window handle and no state kept
 * between calls. point_from_lparam yields the screen point that resize_hit_test compares with the
 * window's rectangle. The two scaling functions share one factor and one rounding, so a change to
 * either helper affects both directions.
 */
#include "platform/windows/window/win_window_geometry.h"

#include <cmath>

namespace platform {

namespace {

constexpr DWORD popup_bit = 0x80000000u;
constexpr DWORD overlapped_window_bits = 0x00CF0000u;  // caption, system menu, thick frame, min/max boxes

double scale_of(double logical_dpi) { return logical_dpi > 0.0 ? logical_dpi / 96.0 : 1.0; }

int round_half_away(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

int resize_hit_test(const RECT &window, int x, int y, const resize_edges_s &edges) {
  if (!edges.left && !edges.top && !edges.right && !edges.bottom) return HTNOWHERE;
  // The right and bottom of a RECT lie one past the last pixel. A window from 100 to 500 has its
  // left band at 100 to 105 and its right band at 494 to 499.
  const bool in_left = x >= window.left && x <= window.left + resize_band - 1;
  const bool in_right = x >= window.right - resize_band && x <= window.right - 1;
  const bool in_top = y >= window.top && y <= window.top + resize_band - 1;
  const bool in_bottom = y >= window.bottom - resize_band && y <= window.bottom - 1;

  // A corner resizes both ways when both edges may move, one way when one may, not at all else.
  auto corner = [](bool first_allowed, bool second_allowed, int both, int first, int second) {
    if (first_allowed && second_allowed) return both;
    if (first_allowed) return first;
    if (second_allowed) return second;
    return static_cast<int>(HTBORDER);
  };
  // Corners come before the sides, because a corner point lies in two bands and a side test would
  // claim it first.
  if (in_top && in_left) return corner(edges.top, edges.left, HTTOPLEFT, HTTOP, HTLEFT);
  if (in_top && in_right) return corner(edges.top, edges.right, HTTOPRIGHT, HTTOP, HTRIGHT);
  if (in_bottom && in_left) return corner(edges.bottom, edges.left, HTBOTTOMLEFT, HTBOTTOM, HTLEFT);
  if (in_bottom && in_right) return corner(edges.bottom, edges.right, HTBOTTOMRIGHT, HTBOTTOM, HTRIGHT);
  if (in_left) return edges.left ? HTLEFT : HTBORDER;
  if (in_right) return edges.right ? HTRIGHT : HTBORDER;
  if (in_top) return edges.top ? HTTOP : HTBORDER;
  if (in_bottom) return edges.bottom ? HTBOTTOM : HTBORDER;
  return HTNOWHERE;
}

POINT point_from_lparam(LPARAM lparam) {
  // The cast to short keeps the sign, which screens left of or above the primary one need: 0xFFFB
  // becomes -5, not 65531.
  const auto bits = static_cast<ULONG_PTR>(lparam);
  return POINT{static_cast<short>(bits & 0xFFFF), static_cast<short>((bits >> 16) & 0xFFFF)};
}

int scale_logical_to_device(int value, double logical_dpi) {
  if (value <= 0) return value;
  // At 144 dpi the factor is 1.5, so 5 gives 7.5 and rounds to 8.
  return round_half_away(value * scale_of(logical_dpi));
}

int scale_device_to_logical(int value, double logical_dpi) {
  if (value <= 0) return 0;
  return round_half_away(value / scale_of(logical_dpi));
}

// For example 0x96000000 becomes 0x16CF0000.
DWORD frameless_window_style(DWORD style) { return (style & ~popup_bit) | overlapped_window_bits; }

}  // namespace platform
