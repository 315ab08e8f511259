// The last-chance exception filter over fatal signals. A hardware fault reaches the filter with
// the record the platform would give; the filter's answer decides whether the process ends,
// retries or takes the default handling.
//
// On the platform the filter runs as ordinary code on the faulting thread. Here the fault arrives
// in a signal handler, where nearly nothing is safe to call: the filter would allocate, take
// locks and open files while the faulting thread may hold the allocator's or compat's own locks
// (a crash inside malloc would deadlock there and leave no dump). So the handler only hands the
// fault to a thread started when the filter is installed, through a pipe, and waits for its
// answer; that thread runs the filter on behalf of the faulting thread (GetCurrentThreadId
// answers the faulting thread's id meanwhile). A filter that has not answered within
// filter_deadline_ms ends the process anyway, with the fault's own status.
#include "internal.h"

#include <errhandlingapi.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Long enough for a filter that logs, flushes its log and writes a dump; short enough that a
// filter stuck on a lock the faulting thread holds does not leave a hung process behind.
constexpr int filter_deadline_ms = 5000;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> current_filter{nullptr};
std::atomic<UINT> error_mode{0};
// The thread whose fault is being handled (0: none). A second fault on another thread waits
// until the first is over; a fault of the filter itself takes the default handling.
std::atomic<pid_t> handling_thread{0};
std::once_flag handlers_installed;

// The fault handed to the filter thread: written by the faulting thread before it writes to
// wake_pipe, read by the filter thread after it read from it.
struct fault_s {
  EXCEPTION_RECORD record;
  CONTEXT context;
  pid_t thread;
};
fault_s pending_fault;
int wake_pipe[2] = {-1, -1};
int answer_pipe[2] = {-1, -1};
std::atomic<pid_t> filter_thread{0};  // 0 until the filter thread runs

// Page-fault error bits of x86-64 (the kernel passes them in REG_ERR).
constexpr unsigned long fault_write = 0x2;
constexpr unsigned long fault_fetch = 0x10;

pid_t current_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

DWORD exception_code(int signal, int code) {
  switch (signal) {
    case SIGSEGV: return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS: return EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
      }
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
    default: return EXCEPTION_ACCESS_VIOLATION;
  }
}

void fill_context(const ucontext_t *uc, CONTEXT &context, EXCEPTION_RECORD &record, const siginfo_t *info) {
#if defined(__x86_64__)
  const greg_t *r = uc->uc_mcontext.gregs;
  context.Rax = static_cast<DWORD64>(r[REG_RAX]);
  context.Rcx = static_cast<DWORD64>(r[REG_RCX]);
  context.Rdx = static_cast<DWORD64>(r[REG_RDX]);
  context.Rbx = static_cast<DWORD64>(r[REG_RBX]);
  context.Rsp = static_cast<DWORD64>(r[REG_RSP]);
  context.Rbp = static_cast<DWORD64>(r[REG_RBP]);
  context.Rsi = static_cast<DWORD64>(r[REG_RSI]);
  context.Rdi = static_cast<DWORD64>(r[REG_RDI]);
  context.R8 = static_cast<DWORD64>(r[REG_R8]);
  context.R9 = static_cast<DWORD64>(r[REG_R9]);
  context.R10 = static_cast<DWORD64>(r[REG_R10]);
  context.R11 = static_cast<DWORD64>(r[REG_R11]);
  context.R12 = static_cast<DWORD64>(r[REG_R12]);
  context.R13 = static_cast<DWORD64>(r[REG_R13]);
  context.R14 = static_cast<DWORD64>(r[REG_R14]);
  context.R15 = static_cast<DWORD64>(r[REG_R15]);
  context.Rip = static_cast<DWORD64>(r[REG_RIP]);
  context.EFlags = static_cast<DWORD>(r[REG_EFL]);
  record.ExceptionAddress = reinterpret_cast<PVOID>(r[REG_RIP]);
  if (info->si_signo == SIGSEGV || info->si_signo == SIGBUS) {
    auto error = static_cast<unsigned long>(r[REG_ERR]);
    record.ExceptionInformation[0] = (error & fault_fetch) ? 8 : (error & fault_write) ? 1 : 0;
  }
#else
  (void)uc;
  (void)context;
  record.ExceptionAddress = info->si_addr;
#endif
}

void default_handling(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the default action of these signals ends the process
}

long long monotonic_now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Signal-safe: wakes the filter thread and waits for its answer until the deadline. False when
// none came.
bool answer_from_filter_thread(LONG &answer) {
  const char wake = 1;
  ssize_t written;
  do {
    written = write(wake_pipe[1], &wake, 1);
  } while (written < 0 && errno == EINTR);
  if (written != 1) return false;
  const long long deadline = monotonic_now_ms() + filter_deadline_ms;
  size_t got = 0;
  while (got < sizeof answer) {
    const long long left = deadline - monotonic_now_ms();
    if (left <= 0) return false;
    pollfd ready{answer_pipe[0], POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno != EINTR) return false;
    if (polled <= 0) continue;
    const ssize_t n = read(answer_pipe[0], reinterpret_cast<char *>(&answer) + got, sizeof answer - got);
    if (n > 0)
      got += static_cast<size_t>(n);
    else if (n == 0 || errno != EINTR)
      return false;
  }
  return true;
}

void on_fatal_signal(int signal, siginfo_t *info, void *raw_context) {
  int saved_errno = errno;
  LPTOP_LEVEL_EXCEPTION_FILTER filter = current_filter.load();
  const pid_t self = current_tid();
  if (!filter || self == filter_thread.load()) default_handling(signal);  // no filter, or it faulted itself
  for (pid_t expected = 0; !handling_thread.compare_exchange_strong(expected, self); expected = 0) {
    if (expected == self) default_handling(signal);  // faulted again while handing over
    // Another thread's fault is being handled: it ends the process or resumes that thread.
    const timespec pause_time{0, 1000000};
    nanosleep(&pause_time, nullptr);
  }

  fault_s &fault = pending_fault;
  std::memset(&fault, 0, sizeof fault);
  fault.thread = self;
  fault.record.ExceptionCode = exception_code(signal, info->si_code);
  if (signal == SIGSEGV || signal == SIGBUS) {
    fault.record.NumberParameters = 2;
    fault.record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  }
  fill_context(static_cast<const ucontext_t *>(raw_context), fault.context, fault.record, info);

  LONG answer = EXCEPTION_CONTINUE_SEARCH;
  if (filter_thread.load() != 0) {
    // No answer in time: the process ends by the fault as if the filter had let it through.
    if (!answer_from_filter_thread(answer)) default_handling(signal);
  } else {
    // No filter thread (it could not be started, or this is a child forked without exec): the
    // filter runs here, as the last resort.
    EXCEPTION_POINTERS pointers{&fault.record, &fault.context};
    answer = filter(&pointers);
  }
  if (answer == EXCEPTION_CONTINUE_EXECUTION) {
    handling_thread.store(0);
    errno = saved_errno;
    return;
  }
  // EXECUTE_HANDLER ends the process as the platform does; CONTINUE_SEARCH leaves the fault to
  // the system. Here both end by the signal itself, on the faulting thread.
  default_handling(signal);
}

// Runs the filter for each fault the signal handler hands over, as ordinary code.
void *filter_thread_main(void *) {
  filter_thread.store(current_tid());
  for (;;) {
    char wake = 0;
    const ssize_t n = read(wake_pipe[0], &wake, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return nullptr;
    LONG answer = EXCEPTION_CONTINUE_SEARCH;
    if (LPTOP_LEVEL_EXCEPTION_FILTER filter = current_filter.load()) {
      EXCEPTION_POINTERS pointers{&pending_fault.record, &pending_fault.context};
      compat::act_for_thread(static_cast<DWORD>(pending_fault.thread));
      answer = filter(&pointers);
      compat::act_for_thread(0);
    }
    size_t sent = 0;
    while (sent < sizeof answer) {
      const ssize_t w = write(answer_pipe[1], reinterpret_cast<const char *>(&answer) + sent, sizeof answer - sent);
      if (w > 0)
        sent += static_cast<size_t>(w);
      else if (w < 0 && errno != EINTR)
        break;
    }
  }
}

// A child forked without exec has no filter thread, and the pipes still lead to its parent's: it
// runs the filter in the handler, as the last resort.
void forget_filter_thread_after_fork() {
  if (filter_thread.load() == 0) return;
  filter_thread.store(0);
  for (int *pipe_ends : {wake_pipe, answer_pipe}) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    pipe_ends[0] = pipe_ends[1] = -1;
  }
}

void start_filter_thread() {
  if (pipe2(wake_pipe, O_CLOEXEC) != 0) return;
  if (pipe2(answer_pipe, O_CLOEXEC) != 0) {
    close(wake_pipe[0]);
    close(wake_pipe[1]);
    wake_pipe[0] = wake_pipe[1] = -1;
    return;
  }
  // The thread takes no signal but the faults of its own code: the process's other signals stay
  // with the threads that expect them.
  sigset_t all, previous;
  sigfillset(&all);
  for (int signal : fatal_signals) sigdelset(&all, signal);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, filter_thread_main, nullptr) == 0) {
    pthread_detach(thread);
    // Faults that come before the thread has said who it is still find it.
    while (filter_thread.load() == 0) sched_yield();
    pthread_atfork(nullptr, nullptr, forget_filter_thread_after_fork);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void install_handlers() {
  start_filter_thread();
  // Room to hand over a fault after a stack overflow of the installing thread.
  static char alternate_stack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  for (int signal : fatal_signals) {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

extern "C" LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  LPTOP_LEVEL_EXCEPTION_FILTER previous = current_filter.exchange(filter);
  if (filter) std::call_once(handlers_installed, install_handlers);
  return previous;
}

extern "C" UINT WINAPI SetErrorMode(UINT mode) {
  UINT previous = error_mode.exchange(mode);
  if (mode & SEM_NOGPFAULTERRORBOX) {
    struct rlimit none {
      0, 0
    };
    setrlimit(RLIMIT_CORE, &none);
  }
  return previous;
}

extern "C" UINT WINAPI GetErrorMode(void) { return error_mode.load(); }
