// Pool memory, counted strings, the debugger output and the user-mode error of a status.
#include "kernel_state.h"

#include <compat/driver_wire.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Gives drivers pool memory, counted strings and DbgPrint on top of the C runtime. Pool blocks are
// plain malloc memory, so pool type and tag have no effect. DbgPrint cuts its format into single
// conversions, hands each to format_one or narrow, then writes the text to stderr and appends it
// to a buffer that take_debug_output empties. The lock guards only that buffer.
std::mutex debug_lock;
std::string debug_lines;
constexpr size_t debug_keep = 1u << 20;  // the oldest output goes once this much is kept

std::string narrow(const UNICODE_STRING *text) {
  std::string out;
  if (!text || !text->Buffer) return "(null)";
  // Length counts bytes, so half of it is the number of UTF-16 units; the text needs no
  // terminator. A character stored as a surrogate pair prints as two question marks.
  for (USHORT i = 0; i < text->Length / 2; ++i) {
    char16_t c = text->Buffer[i];
    out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

// One conversion of a printf format, without the %wZ that this formatter handles itself.
std::string format_one(const std::string &spec, va_list &args) {
  // `args` is a reference so that each va_arg moves the caller's list on to the next conversion's
  // argument.
  char buffer[128];
  char conversion = spec.back();
  bool wide_long = spec.find("ll") != std::string::npos || spec.find('I') != std::string::npos ||
                   spec.find('z') != std::string::npos;
  bool is_long = !wide_long && spec.find('l') != std::string::npos;
  std::string clean;
  for (char c : spec)
    if (c != 'I' && c != 'l' && c != 'z' && c != 'h') clean += c;
  // Rebuilds the format with a size the C library knows: "%08llx" is stripped to "%08x" and gets
  // its "ll" back, while "%hd" becomes "%d", since a short is passed as an int.
  std::string with_size = clean.substr(0, clean.size() - 1) + (wide_long ? "ll" : is_long ? "l" : "") + conversion;
  switch (conversion) {
    case 'd':
    case 'i':
      if (wide_long)
        snprintf(buffer, sizeof buffer, with_size.c_str(), va_arg(args, long long));
      else if (is_long)
        snprintf(buffer, sizeof buffer, with_size.c_str(), va_arg(args, long));
      else
        snprintf(buffer, sizeof buffer, with_size.c_str(), va_arg(args, int));
      return buffer;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (wide_long)
        snprintf(buffer, sizeof buffer, with_size.c_str(), va_arg(args, unsigned long long));
      else if (is_long)
        snprintf(buffer, sizeof buffer, with_size.c_str(), va_arg(args, unsigned long));
      else
        snprintf(buffer, sizeof buffer, with_size.c_str(), va_arg(args, unsigned));
      return buffer;
    case 'c': snprintf(buffer, sizeof buffer, clean.c_str(), va_arg(args, int)); return buffer;
    case 'p': snprintf(buffer, sizeof buffer, "%p", va_arg(args, void *)); return buffer;
    case 's': {
      const char *text = va_arg(args, const char *);
      return text ? text : "(null)";
    }
    default: return spec;
  }
}

}  // namespace

// A zero size still allocates one byte, so null means only that memory ran out. The contents are
// not cleared.
extern "C" PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE, SIZE_T size, ULONG) { return malloc(size ? size : 1); }
extern "C" PVOID NTAPI ExAllocatePool(POOL_TYPE type, SIZE_T size) { return ExAllocatePoolWithTag(type, size, 0); }
extern "C" void NTAPI ExFreePool(PVOID memory) { free(memory); }
extern "C" void NTAPI ExFreePoolWithTag(PVOID memory, ULONG) { free(memory); }

extern "C" void NTAPI RtlFreeUnicodeString(PUNICODE_STRING text) {
  if (!text) return;
  ExFreePool(text->Buffer);
  // With the buffer pointer cleared, a second call frees null, which does nothing.
  text->Buffer = nullptr;
  text->Length = text->MaximumLength = 0;
}

extern "C" void NTAPI RtlInitUnicodeString(PUNICODE_STRING text, PCWSTR source) {
  size_t length = 0;
  while (source && source[length]) ++length;
  // Nothing is copied: the string borrows `source`, which must outlive it. For "abc" Length is 6
  // and MaximumLength 8, with the terminator; a null source gives zero for both.
  text->Buffer = const_cast<PWSTR>(source);
  text->Length = static_cast<USHORT>(length * 2);
  text->MaximumLength = static_cast<USHORT>(source ? length * 2 + 2 : 0);
}

extern "C" ULONG DbgPrint(PCSTR format, ...) {
  if (!format) return 0;
  va_list args;
  va_start(args, format);
  std::string out;
  for (const char *p = format; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    if (p[1] == 'w' && p[2] == 'Z') {
      out += narrow(va_arg(args, const UNICODE_STRING *));
      p += 3;
      continue;
    }
    const char *start = p++;
    while (*p && strchr("-+ #0123456789.lhIz", *p)) ++p;
    // The format ended inside a conversion, so the rest is printed as it stands and no argument is
    // read.
    if (!*p) {
      out += start;
      break;
    }
    out += format_one(std::string(start, p + 1), args);
    ++p;
  }
  va_end(args);
  if (!getenv("COMPAT_DEBUG_QUIET")) {
    fwrite(out.data(), 1, out.size(), stderr);
    fflush(stderr);
  }
  std::lock_guard<std::mutex> guard(debug_lock);
  debug_lines += out;
  if (debug_lines.size() > debug_keep) debug_lines.erase(0, debug_lines.size() - debug_keep);
  return 0;
}

namespace compat::kernel {

std::string take_debug_output() {
  std::lock_guard<std::mutex> guard(debug_lock);
  std::string out;
  out.swap(debug_lines);
  return out;
}

DWORD win32_error_of(NTSTATUS status) { return compat::driver_wire::error_of_status(status); }

}  // namespace compat::kernel
