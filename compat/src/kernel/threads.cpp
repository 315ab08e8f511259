// Threads: CreateThread and the C runtime's _beginthread/_beginthreadex over pthreads. A thread
// handle is signalled when the thread has ended and keeps its exit code. The loaded libraries
// hear of each such thread's start and end on the thread itself, before and after its body.
#include "kernel/handles.h"

#include <process.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace {

class thread_object : public compat::kernel_object {
 public:
  thread_object() : kernel_object(compat::object_kind::thread) {}
  bool waitable() const override { return true; }
  compat::acquire_result acquire() override {
    return ended ? compat::acquire_result::signalled : compat::acquire_result::busy;
  }
  // Guarded by wait_lock().
  bool ended = false;
  DWORD exit_code = STILL_ACTIVE;
  DWORD thread_id = 0;
};

struct start_block {
  std::shared_ptr<thread_object> state;
  std::function<DWORD()> body;
  HANDLE close_at_end = nullptr;  // _beginthread's handle closes itself
};

// The code _endthreadex asked for, kept while the thread unwinds.
thread_local bool exit_requested = false;
thread_local DWORD requested_code = 0;

// Marks the thread ended when its body returns and also when _endthreadex unwinds it.
struct end_of_thread {
  start_block *block;
  DWORD code = 0;
  ~end_of_thread() {
    compat::notify_thread_detach();
    {
      std::lock_guard<std::mutex> guard(compat::wait_lock());
      block->state->ended = true;
      block->state->exit_code = exit_requested ? requested_code : code;
    }
    compat::notify_waiters();
    if (block->close_at_end) CloseHandle(block->close_at_end);
    delete block;
  }
};

void *thread_main(void *argument) {
  auto *block = static_cast<start_block *>(argument);
  {
    std::lock_guard<std::mutex> guard(compat::wait_lock());
    block->state->thread_id = GetCurrentThreadId();
  }
  compat::notify_waiters();
  end_of_thread end{block};
  compat::notify_thread_attach();
  end.code = block->body();
  return nullptr;
}

// Starts body on a new thread; returns its handle, or nullptr after SetLastError.
HANDLE start_thread(size_t stack_size, std::function<DWORD()> body, bool close_at_end, DWORD *thread_id) {
  auto state = std::make_shared<thread_object>();
  HANDLE handle = compat::insert_handle(state);
  auto *block = new start_block{state, std::move(body), close_at_end ? handle : nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // The platform takes the size as the stack's initial commitment; the thread may still grow
  // to the program's default, so only a larger size changes anything.
  size_t default_size = 0;
  pthread_attr_getstacksize(&attributes, &default_size);
  if (stack_size > default_size) {
    long page = sysconf(_SC_PAGESIZE);
    stack_size = (stack_size + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) * static_cast<size_t>(page);
    pthread_attr_setstacksize(&attributes, stack_size);
  }
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, thread_main, block);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete block;
    compat::remove_handle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (thread_id) {
    std::unique_lock<std::mutex> lock(compat::wait_lock());
    // The thread tells its id as its first act; the handle is still ours here, since a
    // self-closing one is only handed out by callers that do not ask for the id.
    while (state->thread_id == 0) compat::wait_for_change(lock);
    *thread_id = state->thread_id;
  }
  return handle;
}

}  // namespace

extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                                      LPVOID parameter, DWORD flags, LPDWORD thread_id) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (flags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  HANDLE handle = start_thread(
      stack_size, [start, parameter] { return start(parameter); }, false, thread_id);
  if (handle) SetLastError(ERROR_SUCCESS);
  return handle;
}

extern "C" BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD code) {
  auto state = compat::lookup_handle(thread);
  if (!state) return FALSE;
  if (!code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (state->kind() != compat::object_kind::thread) {
    // The primary thread of a started process answers with the process's code.
    if (state->kind() == compat::object_kind::process) return GetExitCodeProcess(thread, code);
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(compat::wait_lock());
  *code = std::static_pointer_cast<thread_object>(state)->exit_code;
  return TRUE;
}

extern "C" uintptr_t __cdecl _beginthread(void(__cdecl *start)(void *), unsigned stack_size, void *argument) {
  if (!start) {
    errno = EINVAL;
    return static_cast<uintptr_t>(-1);
  }
  HANDLE handle = start_thread(
      stack_size,
      [start, argument] {
        start(argument);
        return DWORD{0};
      },
      true, nullptr);
  if (!handle) {
    errno = EAGAIN;
    return static_cast<uintptr_t>(-1);
  }
  return reinterpret_cast<uintptr_t>(handle);
}

extern "C" uintptr_t __cdecl _beginthreadex(void *, unsigned stack_size, unsigned(__stdcall *start)(void *),
                                            void *argument, unsigned flags, unsigned *thread_id) {
  if (!start || (flags & CREATE_SUSPENDED)) {
    errno = EINVAL;
    return 0;
  }
  DWORD id = 0;
  HANDLE handle = start_thread(
      stack_size, [start, argument] { return DWORD{start(argument)}; }, false, thread_id ? &id : nullptr);
  if (!handle) {
    errno = EAGAIN;
    return 0;
  }
  if (thread_id) *thread_id = id;
  return reinterpret_cast<uintptr_t>(handle);
}

extern "C" void __cdecl _endthreadex(unsigned code) {
  exit_requested = true;
  requested_code = code;
  pthread_exit(nullptr);
}
