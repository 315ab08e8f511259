/* compat's own entry points: the machine-state root, path mapping and the debug-output sink.
   These are not platform calls; tests, the device host and compat's internals use them. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C

/* The folder that holds all emulated machine state: $COMPAT_ROOT, else a per-user folder under
   the runtime directory. Created on first use. Read anew on every call, so a test that points
   COMPAT_ROOT elsewhere gets a fresh machine. */
const char *compat_root(void);

/* Maps a platform path ("Z:\dir\file", "dir\file", "/dir/file") to a host path. Returns the
   length written, or 0 when the result does not fit or the path is not a file path. */
size_t compat_host_path(const char *platform_path, char *out, size_t capacity);

/* Maps a host path to the platform's form ("/a/b" -> "Z:\a\b"). Returns the length, or 0. */
size_t compat_platform_path(const char *host_path, char *out, size_t capacity);

/* Debug output: every OutputDebugString text goes to stderr (unless COMPAT_DEBUG_QUIET is set)
   and, while capture is on, into a per-process buffer that a test can take. */
void compat_debug_capture(int on);
/* Copies the captured text (NUL-terminated, cut to capacity) and empties the buffer; returns the
   full length of the captured text. */
size_t compat_debug_take(char *out, size_t capacity);

/* A process is elevated when it was started with the "runas" verb (compat marks the child with
   COMPAT_ELEVATED=1); only an elevated process may write machine-wide registry keys. */
int compat_is_elevated(void);

/* Runs body(context) while this process's handle table is locked, as every handle call holds it
   for a moment: for tests of a thread that stops there (a crash), which every other handle call
   then waits for. */
void compat_with_handle_table_locked(void (*body)(void *), void *context);

COMPAT_END_C

#ifdef __cplusplus
#include <string>
namespace compat {
std::string host_path(const std::string &platform_path);
std::string platform_path(const std::string &host_path);
std::string debug_take();
}  // namespace compat
#endif
