// The C run time's _spawnv: a program started with an argument vector that reaches the child as
// it is (no command line is built and split again). With _P_WAIT the caller waits for the child
// and gets its exit code; with _P_NOWAIT it gets the process handle.
#include "kernel/process_spawn.h"

#include <process.h>

#include <cerrno>

extern "C" intptr_t __cdecl _spawnv(int mode, const char *program, const char *const *argv) {
  if (!program || !*program || !argv || !argv[0] || (mode != _P_WAIT && mode != _P_NOWAIT)) {
    errno = EINVAL;
    return -1;
  }
  compat::spawn_request request;
  for (const char *const *arg = argv; *arg; ++arg) request.argv.emplace_back(*arg);
  DWORD error = ERROR_SUCCESS;
  request.program = compat::find_program(program, error);
  if (request.program.empty()) {
    errno = ENOENT;
    return -1;
  }
  HANDLE process = nullptr;
  DWORD pid = 0;
  if (!compat::spawn_process(request, &process, nullptr, &pid)) {
    errno = ENOEXEC;
    return -1;
  }
  if (mode == _P_NOWAIT) return reinterpret_cast<intptr_t>(process);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<intptr_t>(code);
}
