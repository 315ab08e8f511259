// The arithmetic of frameless windows: resize hit-testing, DPI scaling and the window style
// that keeps the system's frame behaviour. Plain functions, so that they can be checked alone.
#pragma once

#include <windows.h>

#include "platform/platform_adapter_i.h"

namespace platform {

// Width in screen pixels of the band along each edge that resizes the window (not scaled with DPI).
inline constexpr int resize_band = 6;

// The WM_NCHITTEST answer for a point in screen pixels: HTLEFT .. HTBOTTOMRIGHT for an allowed
// edge or corner, HTBORDER for a band whose edges are not allowed, HTNOWHERE (0) when the point
// lies in no band or no edge is allowed at all (the message is then left to Qt).
int resize_hit_test(const RECT &window, int x, int y, const resize_edges_s &edges);

// The point of a WM_NCHITTEST LPARAM: low and high 16 bits, each sign-extended.
POINT point_from_lparam(LPARAM lparam);

// value × dpi / 96, rounded half away from zero; dpi 0 or less counts as 96. Values of 0 or
// less pass unchanged.
int scale_logical_to_device(int value, double logical_dpi);
// value / (dpi / 96), same rounding; values of 0 or less give 0.
int scale_device_to_logical(int value, double logical_dpi);

// The style of a frameless window that keeps snapping, animations and the thick frame: WS_POPUP
// cleared, the overlapped-window bits set.
DWORD frameless_window_style(DWORD style);

}  // namespace platform
