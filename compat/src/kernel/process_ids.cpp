// Process and thread identifiers are the host's own.
#include "internal.h"

#include <sys/syscall.h>
#include <unistd.h>

// Reports the host's process and thread ids, and whether the environment marks this process as
// elevated.
extern "C" DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }
namespace {
thread_local DWORD acting_for = 0;
}  // namespace

// Changes the id reported on the calling thread alone; 0 brings back its own.
void compat::act_for_thread(DWORD thread) { acting_for = thread; }

extern "C" DWORD WINAPI GetCurrentThreadId(void) {
  return acting_for ? acting_for : static_cast<DWORD>(syscall(SYS_gettid));
}

extern "C" int compat_is_elevated(void) {
  const char *flag = getenv("COMPAT_ELEVATED");
  return flag && flag[0] == '1' && flag[1] == '\0';
}
