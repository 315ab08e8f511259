/* compat's entry points for programs that run another event loop (the Qt bridge) and for tests
   that look at what a program did to its windows. Not platform calls. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C

/* Creates the calling thread's message queue when it has none and returns a descriptor that
   polls readable while the queue holds something to serve (a sent or posted message, a quit
   request). Serve it with PeekMessage. -1 on failure. The descriptor stays the same for the life
   of the thread, also when the program moves to another machine root; compat owns it. */
int compat_message_queue_fd(void);

/* Lets the calling process name a window of its own thread by another toolkit's id of the same
   window (a widget's native id), so that code which turns that id into an HWND reaches it. */
BOOL compat_window_set_native_id(HWND hwnd, UINT_PTR native_id);

/* What the table records about a window that nothing draws. */
typedef struct compat_window_record {
  DWORD process_id;
  DWORD thread_id;
  DWORD style;
  DWORD ex_style;
  DWORD flash_count;
  BOOL message_only;
  BOOL foreground;
  RECT rect;
} compat_window_record;
BOOL compat_window_get_record(HWND hwnd, compat_window_record *record);

COMPAT_END_C
