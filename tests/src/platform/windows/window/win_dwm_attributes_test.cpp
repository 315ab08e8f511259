// Frameless windows ask the window manager, looked up at run time in dwmapi.dll, for round
// corners and the dark caption colours.
#include <gtest/gtest.h>

#include <QWidget>

#include <dwmapi.h>
#include <compat/dwm_record.h>

#include "platform/windows/window/win_platform_adapter.h"
#include "qt_test_application.h"

TEST(window_manager_attributes, frameless_windows_ask_for_round_corners_and_the_dark_caption) {
  platform_test::application();
  QWidget widget;
  widget.resize(200, 100);
  const HWND hwnd = reinterpret_cast<HWND>(widget.winId());
  platform::win_platform_adapter adapter;
  DWORD value = 0;
  ASSERT_FALSE(compat_dwm_window_attribute(hwnd, DWMWA_WINDOW_CORNER_PREFERENCE, &value));

  adapter.apply_rounded_corners(&widget);
  ASSERT_TRUE(compat_dwm_window_attribute(hwnd, DWMWA_WINDOW_CORNER_PREFERENCE, &value));
  EXPECT_EQ(value, static_cast<DWORD>(DWMWCP_ROUND));
  EXPECT_FALSE(compat_dwm_window_attribute(hwnd, DWMWA_CAPTION_COLOR, &value));

  adapter.apply_frameless_style(&widget);
  ASSERT_TRUE(compat_dwm_window_attribute(hwnd, DWMWA_CAPTION_COLOR, &value));
  EXPECT_EQ(value, 0x003D3B38u);  // red 56, green 59, blue 61
  ASSERT_TRUE(compat_dwm_window_attribute(hwnd, DWMWA_TEXT_COLOR, &value));
  EXPECT_EQ(value, 0x00D2CBC8u);  // red 200, green 203, blue 210
}
