/* GDI+ start-up and shut-down. Nothing is drawn here: start-up hands out a token and shut-down
   takes it back. */
#pragma once
#include <minwindef.h>

#ifdef __cplusplus
namespace Gdiplus {

enum Status { Ok = 0, GenericError = 1, InvalidParameter = 2 };

struct GdiplusStartupInput {
  UINT32 GdiplusVersion = 1;
  void *DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput {
  void *NotificationHook = nullptr;
  void *NotificationUnhook = nullptr;
};

/* Ok with a non-zero token; InvalidParameter for a missing token or input. */
Status GdiplusStartup(ULONG_PTR *token, const GdiplusStartupInput *input, GdiplusStartupOutput *output);
void GdiplusShutdown(ULONG_PTR token);

}  // namespace Gdiplus
#endif
