// The binder of delay-loaded libraries: the program calls their functions through stubs
// (make_delay_stubs.cmake) that come here on their first call. The library is loaded then, by its
// soname, as the platform's delay-load helper loads a DLL on the first call into it; a library
// the program loaded itself before (by path) is the one taken. A function that cannot be had ends
// the program with a message, as an unresolved delay-load import does.
#if !defined(__x86_64__)
#error "the delay-load stubs are written for x86-64"
#endif

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

struct delay_entry_s {
  void **slot;
  const char *name;
  std::uint64_t library;
};

}  // namespace

extern "C" const delay_entry_s vistorra_delay_entries[];
extern "C" const char *const vistorra_delay_libraries[];

namespace {

// The program's own folder, where its libraries lie (searched first, as the platform searches the
// application's folder first; a bare name alone would be looked up from whoever calls dlopen,
// which under a sanitizer is not the program).
std::string program_folder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&program_folder), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void *library_handle(std::uint64_t library) {
  static std::mutex lock;
  static void *handles[16] = {};
  std::lock_guard<std::mutex> guard(lock);
  if (library >= sizeof handles / sizeof handles[0]) return nullptr;
  void *&handle = handles[library];
  if (!handle) {
    const char *name = vistorra_delay_libraries[library];
    handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    const std::string beside = program_folder() + name;
    if (!handle && access(beside.c_str(), F_OK) == 0) handle = dlopen(beside.c_str(), RTLD_LAZY);
    if (!handle) handle = dlopen(name, RTLD_LAZY);
  }
  return handle;
}

}  // namespace

extern "C" void *vistorra_delay_bind(unsigned index) {
  const delay_entry_s &entry = vistorra_delay_entries[index];
  void *handle = library_handle(entry.library);
  void *address = handle ? dlsym(handle, entry.name) : nullptr;
  if (!address) {
    std::fprintf(stderr, "cannot load %s from %s: %s\n", entry.name, vistorra_delay_libraries[entry.library],
                 dlerror());
    std::abort();
  }
  std::atomic_ref<void *>(*entry.slot).store(address, std::memory_order_release);
  return address;
}

// The way into the binder from a stub that has not been bound yet: the stub leaves the entry's
// number in r11. The arguments of the call (integer registers, rax for variadic calls, xmm0-7)
// are kept, the binder is called, and the call goes on to the function it found, as if the stub
// had been bound from the start. x86-64 System V.
asm(R"enter(
    .text
    .p2align 4
    .globl vistorra_delay_enter
    .hidden vistorra_delay_enter
    .type vistorra_delay_enter, @function
vistorra_delay_enter:
    .cfi_startproc
    pushq %rdi
    .cfi_adjust_cfa_offset 8
    pushq %rsi
    .cfi_adjust_cfa_offset 8
    pushq %rdx
    .cfi_adjust_cfa_offset 8
    pushq %rcx
    .cfi_adjust_cfa_offset 8
    pushq %r8
    .cfi_adjust_cfa_offset 8
    pushq %r9
    .cfi_adjust_cfa_offset 8
    pushq %rax
    .cfi_adjust_cfa_offset 8
    /* The return address and seven registers: the stack is 16-byte aligned again. */
    subq $128, %rsp
    .cfi_adjust_cfa_offset 128
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movl %r11d, %edi
    call vistorra_delay_bind
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    .cfi_adjust_cfa_offset -128
    popq %rax
    .cfi_adjust_cfa_offset -8
    popq %r9
    .cfi_adjust_cfa_offset -8
    popq %r8
    .cfi_adjust_cfa_offset -8
    popq %rcx
    .cfi_adjust_cfa_offset -8
    popq %rdx
    .cfi_adjust_cfa_offset -8
    popq %rsi
    .cfi_adjust_cfa_offset -8
    popq %rdi
    .cfi_adjust_cfa_offset -8
    jmp *%r11
    .cfi_endproc
    .size vistorra_delay_enter, . - vistorra_delay_enter
    .text
)enter");
