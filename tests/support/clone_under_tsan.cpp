// Compiled into every test program. Under ThreadSanitizer only: a vfork-style clone (CLONE_VM
// without CLONE_THREAD, as Qt's QProcess starts its programs) bypasses the sanitizer's clone
// interceptor. That interceptor treats the child as a forked copy, but a CLONE_VM child runs in
// its parent's memory: the sanitizer marks the parent itself as "after a multi-threaded fork",
// stops watching its thread and ends it at its next new thread ("starting new threads after
// multi-threaded fork is not supported"). The child only sets up and calls execve, so the
// sanitizer loses nothing by not seeing it. Every other clone still goes through the sanitizer.
#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

namespace {

using clone_fn = int (*)(int (*)(void *), void *, int, void *, ...);

clone_fn libc_clone() {
  static const clone_fn found = [] {
    void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return libc ? reinterpret_cast<clone_fn>(dlsym(libc, "clone")) : nullptr;
  }();
  return found;
}

clone_fn sanitizer_clone() {
  static const clone_fn found = reinterpret_cast<clone_fn>(dlsym(RTLD_NEXT, "clone"));
  return found;
}

}  // namespace

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...) {
  va_list rest;
  va_start(rest, arg);
  pid_t *parent_tid = va_arg(rest, pid_t *);
  void *tls = va_arg(rest, void *);
  pid_t *child_tid = va_arg(rest, pid_t *);
  va_end(rest);
  const bool shares_parent_memory = (flags & CLONE_VM) && !(flags & CLONE_THREAD);
  clone_fn target = shares_parent_memory && libc_clone() ? libc_clone() : sanitizer_clone();
  return target(fn, stack, flags, arg, parent_tid, tls, child_tid);
}

#endif
