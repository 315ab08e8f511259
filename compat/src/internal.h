// Internal helpers shared by compat's source files.
#pragma once
#include <windows.h>
#include <compat/compat.h>

#include <sys/types.h>

#include <string>
#include <string_view>

namespace compat {

// UTF-16 <-> UTF-8; invalid sequences become U+FFFD.
std::string narrow(const char16_t *text);
std::string narrow(const char16_t *text, size_t length);
std::u16string widen(const char *text);
std::u16string widen(const char *text, size_t length);

// The running program's host path (resolved /proc/self/exe).
std::string executable_path();

// Folder part of a host path (no trailing slash), "." when there is none.
std::string host_dirname(const std::string &path);

// Sets the last error from an errno value and returns it.
DWORD set_last_error_from_errno(int err);

// Makes a host folder and its missing parents, each with `mode` (less the umask). The machine
// root is private to the user (0700); folders inside it are ordinary folders (0777), as any
// program would make them.
inline constexpr mode_t private_folder_mode = 0700;
inline constexpr mode_t ordinary_folder_mode = 0777;
bool make_folders(const std::string &host_path, mode_t mode);

// ASCII letters in lower case, whatever the C locale: names the platform compares without case.
std::string lower(std::string text);
// The text without leading and trailing blanks (space, tab, CR, LF, FF, VT).
std::string trim(std::string_view text);

// Makes GetCurrentThreadId on the calling thread answer `thread` (0: its own id again). The
// thread that runs the unhandled-exception filter acts for the faulting thread, as the filter
// runs on that thread on the platform.
void act_for_thread(DWORD thread);

// Each loaded library whose DllMain takes thread notices hears DLL_THREAD_ATTACH or
// DLL_THREAD_DETACH on the calling thread: a thread compat starts calls these first thing and
// last thing.
void notify_thread_attach();
void notify_thread_detach();

}  // namespace compat
