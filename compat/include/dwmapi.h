/* Desktop Window Manager attributes. Exported by dwmapi.dll; nothing composes windows on this
   machine, so an attribute is only recorded for the window (see compat/dwm_record.h). */
#pragma once
#include <minwindef.h>

typedef enum DWMWINDOWATTRIBUTE {
  DWMWA_NCRENDERING_ENABLED = 1,
  DWMWA_NCRENDERING_POLICY = 2,
  DWMWA_USE_IMMERSIVE_DARK_MODE = 20,
  DWMWA_WINDOW_CORNER_PREFERENCE = 33,
  DWMWA_BORDER_COLOR = 34,
  DWMWA_CAPTION_COLOR = 35,
  DWMWA_TEXT_COLOR = 36
} DWMWINDOWATTRIBUTE;

typedef enum DWM_WINDOW_CORNER_PREFERENCE {
  DWMWCP_DEFAULT = 0,
  DWMWCP_DONOTROUND = 1,
  DWMWCP_ROUND = 2,
  DWMWCP_ROUNDSMALL = 3
} DWM_WINDOW_CORNER_PREFERENCE;

COMPAT_BEGIN_C
/* E_HANDLE for a window that does not exist, E_INVALIDARG for a null value or a size other than
   4 bytes (every attribute offered here is a 4-byte value). */
HRESULT WINAPI DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size);
COMPAT_END_C
