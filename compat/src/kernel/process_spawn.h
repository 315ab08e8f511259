// Starting programs and the bookkeeping of compat processes under the machine root.
#pragma once
#include "internal.h"

#include <string>
#include <vector>

namespace compat {

// Splits a command line by the platform's rules (backslashes escape only before a quote, "" in
// quotes is a quote). With program_first, the first word is a program name: it ends at the
// next quote when it begins with one, else at the first blank, and backslashes are literal.
std::vector<std::string> split_command_line(const std::string &line, bool program_first);

// Finds a program by its platform name: a name with a folder is that file; a bare name is
// looked for in the calling program's folder, the current folder and the folder of compat's
// stand-in programs. ".exe" is added to a name without extension. Letter case is ignored.
// Returns the host path, or "" with `error` set.
std::string find_program(const std::string &name, DWORD &error);

enum class elevation { inherit, elevate, drop };

struct spawn_request {
  std::string program;            // host path
  std::vector<std::string> argv;  // as the child sees it
  std::string directory;          // host path, "" for the caller's
  elevation elevated = elevation::inherit;
};

// Starts the program. On success returns true with a process handle (and, when asked, a second
// handle for its primary thread) and the pid; else false after SetLastError.
bool spawn_process(const spawn_request &request, HANDLE *process, HANDLE *thread, DWORD *pid);

// "<root>/processes": one "<pid>.run" per running compat program (start time and image name)
// and one "<pid>.exit" per ended one (its 32-bit exit code).
std::string processes_folder(const std::string &root);

// Takes (and removes) the exit report of an ended compat process; false when there is none.
bool take_exit_report(const std::string &root, long pid, DWORD &code);

}  // namespace compat
