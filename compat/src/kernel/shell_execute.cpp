// ShellExecuteEx for programs: "open" starts the file, "runas" starts it elevated. There are no
// document associations on this machine.
#include "kernel/handles.h"
#include "kernel/process_spawn.h"

#include <shellapi.h>
#include <strings.h>
#include <unistd.h>

namespace {

// Turns the ShellExecute calls into a program start. The entry points pack their arguments into a
// shell_request for shell_execute, which picks the elevation by verb, finds the file, splits the
// parameters and calls spawn_process. Its result is above 32 on success and an SE_ERR code
// otherwise, with the last error set beside it; the Ex calls store it in hInstApp and derive their
// BOOL from it.
constexpr DWORD error_no_association = 1155;

struct shell_request {
  const char *verb;
  const char *file;
  const char *parameters;
  const char *directory;
  ULONG mask;
};

// Returns the hInstApp value (above 32 on success) and the process handle when asked.
INT_PTR shell_execute(const shell_request &request, HANDLE *process) {
  // Cleared first, so the caller sees null after a failure and also when it asked for no handle.
  if (process) *process = nullptr;
  compat::spawn_request spawn;
  if (!request.verb || !*request.verb || strcasecmp(request.verb, "open") == 0) {
    // An elevated caller does not pass its elevation on through "open": drop removes the mark from
    // the child's environment.
    spawn.elevated = compat::elevation::drop;
  } else if (strcasecmp(request.verb, "runas") == 0) {
    spawn.elevated = compat::elevation::elevate;
  } else {
    SetLastError(error_no_association);
    return SE_ERR_NOASSOC;
  }
  if (!request.file || !*request.file) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return SE_ERR_FNF;
  }
  DWORD error = ERROR_SUCCESS;
  spawn.program = compat::find_program(request.file, error);
  if (spawn.program.empty()) {
    SetLastError(error);
    return error == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF : SE_ERR_FNF;
  }
  if (access(spawn.program.c_str(), X_OK) != 0) {
    // A document: the platform would look for the program its type is opened with.
    SetLastError(error_no_association);
    return SE_ERR_NOASSOC;
  }
  spawn.argv.emplace_back(request.file);
  if (request.parameters) {
    // The parameters hold no program name, so the quote and backslash rules apply from the first
    // word on. argv[0] is the file name as the caller gave it, not the path found.
    for (auto &word : compat::split_command_line(request.parameters, false)) spawn.argv.push_back(word);
  }
  if (request.directory && *request.directory) spawn.directory = compat::host_path(request.directory);
  HANDLE handle = nullptr;
  if (!compat::spawn_process(spawn, &handle, nullptr, nullptr)) {
    DWORD failure = GetLastError();
    // Other failures, such as ERROR_DIRECTORY for a missing folder, share SE_ERR_OOM; the exact
    // reason remains in the last error.
    return failure == ERROR_FILE_NOT_FOUND  ? SE_ERR_FNF
           : failure == ERROR_ACCESS_DENIED ? SE_ERR_ACCESSDENIED
                                            : SE_ERR_OOM;
  }
  // The caller owns the handle only if it asked for it by the mask. Otherwise it is closed here,
  // and the child runs on.
  if (process && (request.mask & SEE_MASK_NOCLOSEPROCESS)) {
    *process = handle;
  } else {
    CloseHandle(handle);
  }
  SetLastError(ERROR_SUCCESS);
  return 42;
}

}  // namespace

extern "C" BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA *info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  INT_PTR result =
      shell_execute({info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory, info->fMask}, &info->hProcess);
  info->hInstApp = reinterpret_cast<HINSTANCE>(result);
  return result > 32 ? TRUE : FALSE;
}

extern "C" BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW *info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // shell_request holds bare pointers, so these strings have to live until shell_execute returns.
  std::string verb = compat::narrow(info->lpVerb), file = compat::narrow(info->lpFile),
              parameters = compat::narrow(info->lpParameters), directory = compat::narrow(info->lpDirectory);
  INT_PTR result = shell_execute(
      {info->lpVerb ? verb.c_str() : nullptr, info->lpFile ? file.c_str() : nullptr,
       info->lpParameters ? parameters.c_str() : nullptr, info->lpDirectory ? directory.c_str() : nullptr, info->fMask},
      &info->hProcess);
  info->hInstApp = reinterpret_cast<HINSTANCE>(result);
  return result > 32 ? TRUE : FALSE;
}

// With mask 0 and no place for a handle, the process handle is closed before the call returns.
extern "C" HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT) {
  return reinterpret_cast<HINSTANCE>(shell_execute({verb, file, parameters, directory, 0}, nullptr));
}
