// The Microsoft C runtime's bounded formatters. _snprintf keeps the run time's old contract (no
// terminator when the text fills the buffer, -1 when it is cut); sprintf_s refuses a text that
// does not fit and leaves an empty buffer.
#include "internal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int _vsnprintf(char *buffer, size_t count, const char *format, va_list args) {
  if (!format || (!buffer && count)) {
    errno = EINVAL;
    return -1;
  }
  va_list measure;
  va_copy(measure, args);
  int length = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return -1;
  size_t needed = static_cast<size_t>(length);
  if (needed < count) return vsnprintf(buffer, count, format, args);
  // The text fills or overflows the buffer: keep count characters and no terminator.
  std::vector<char> whole(needed + 1);
  vsnprintf(whole.data(), whole.size(), format, args);
  if (count) memcpy(buffer, whole.data(), count);
  return needed == count ? length : -1;
}

extern "C" int _snprintf(char *buffer, size_t count, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vsnprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

extern "C" int vsprintf_s(char *buffer, size_t size, const char *format, va_list args) {
  if (!buffer || size == 0) {
    errno = EINVAL;
    return -1;
  }
  if (!format) {
    buffer[0] = '\0';
    errno = EINVAL;
    return -1;
  }
  int length = vsnprintf(buffer, size, format, args);
  if (length < 0 || static_cast<size_t>(length) >= size) {
    buffer[0] = '\0';
    errno = ERANGE;
    return -1;
  }
  return length;
}

extern "C" int sprintf_s(char *buffer, size_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsprintf_s(buffer, size, format, args);
  va_end(args);
  return n;
}
