// The last-chance exception filter over fatal signals. A hardware fault reaches the filter on
// the faulting thread with the record the platform would give; the filter's answer decides
// whether the process ends, retries or takes the default handling.
#include "internal.h"

#include <errhandlingapi.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> current_filter{nullptr};
std::atomic<UINT> error_mode{0};
// The thread that is running the filter (0: none). A second fault on another thread waits for
// the first to end the process; a fault inside the filter itself takes the default handling.
std::atomic<pid_t> handling_thread{0};
bool handlers_installed = false;

// Page-fault error bits of x86-64 (the kernel passes them in REG_ERR).
constexpr unsigned long fault_write = 0x2;
constexpr unsigned long fault_fetch = 0x10;

DWORD exception_code(int signal, int code) {
  switch (signal) {
    case SIGSEGV:
      return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
      return EXCEPTION_IN_PAGE_ERROR;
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
    default:
      return EXCEPTION_ACCESS_VIOLATION;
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
  struct sigaction action{};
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

void on_fatal_signal(int signal, siginfo_t *info, void *raw_context) {
  int saved_errno = errno;
  LPTOP_LEVEL_EXCEPTION_FILTER filter = current_filter.load();
  pid_t self = static_cast<pid_t>(GetCurrentThreadId());
  pid_t expected = 0;
  if (!filter) default_handling(signal);
  if (!handling_thread.compare_exchange_strong(expected, self)) {
    if (expected == self) default_handling(signal);  // the filter itself faulted
    for (;;) pause();                                // the first fault ends the process
  }

  EXCEPTION_RECORD record{};
  CONTEXT context{};
  record.ExceptionCode = exception_code(signal, info->si_code);
  if (signal == SIGSEGV || signal == SIGBUS) {
    record.NumberParameters = 2;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  }
  fill_context(static_cast<const ucontext_t *>(raw_context), context, record, info);
  EXCEPTION_POINTERS pointers{&record, &context};

  LONG answer = filter(&pointers);
  if (answer == EXCEPTION_CONTINUE_EXECUTION) {
    handling_thread.store(0);
    errno = saved_errno;
    return;
  }
  // EXECUTE_HANDLER ends the process as the platform does; CONTINUE_SEARCH leaves the fault to
  // the system. Here both end by the signal itself.
  default_handling(signal);
}

void install_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  // Room to run the filter after a stack overflow of the installing thread.
  static char alternate_stack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  for (int signal : fatal_signals) {
    struct sigaction action{};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

extern "C" LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  LPTOP_LEVEL_EXCEPTION_FILTER previous = current_filter.exchange(filter);
  if (filter) install_handlers();
  return previous;
}

extern "C" UINT WINAPI SetErrorMode(UINT mode) {
  UINT previous = error_mode.exchange(mode);
  if (mode & SEM_NOGPFAULTERRORBOX) {
    struct rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  return previous;
}

extern "C" UINT WINAPI GetErrorMode(void) { return error_mode.load(); }
