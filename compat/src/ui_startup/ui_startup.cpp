// Start-up of the common controls and of GDI+: nothing is drawn here, so both only check their
// arguments.
#include "internal.h"

#include <commctrl.h>
#include <gdiplus.h>

#include <atomic>

extern "C" BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX *init) {
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  return TRUE;
}

namespace Gdiplus {

namespace {
std::atomic<ULONG_PTR> next_token{1};
}

Status GdiplusStartup(ULONG_PTR *token, const GdiplusStartupInput *input, GdiplusStartupOutput *) {
  if (!token || !input) return InvalidParameter;
  *token = next_token++;
  return Ok;
}

void GdiplusShutdown(ULONG_PTR) {}

}  // namespace Gdiplus
