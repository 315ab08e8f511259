// Path handling shared by compat's C runtime functions.
#pragma once

#include <string>

namespace compat {

// True for a path written in the platform's form: it has a backslash or starts with a drive
// letter and a colon. Only such paths are mapped by the standard C file functions.
bool is_platform_form(const char *path);

// The host path to hand to the C library: the path itself when it is not in the platform's
// form, else its mapping (kept in storage). NULL, with errno set to ENOENT, when a platform path
// names nothing on this machine (an absent drive, a UNC or device path).
const char *crt_host_path(const char *path, std::string &storage);

}  // namespace compat
