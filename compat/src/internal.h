// Internal helpers shared by compat's source files.
#pragma once
#include <windows.h>
#include <compat/compat.h>

#include <string>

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

}  // namespace compat
