// Window-manager attributes, resolved at run time from "dwmapi.dll" so that the program also
// starts where the window manager is missing; attribute calls then do nothing.
#pragma once

#include <windows.h>

namespace platform {

// Sets one 4-byte attribute of a window; false when the window manager is missing or refuses.
bool set_dwm_attribute(HWND hwnd, DWORD attribute, DWORD value);

}  // namespace platform
