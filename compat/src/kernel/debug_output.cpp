// OutputDebugString: the burning side's only log sink. Text goes to stderr and, while a test
// captures it, into a per-process buffer.
#include "internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex sink_lock;
bool capturing = false;
std::string captured;

void emit(const char *text, size_t length) {
  if (!getenv("COMPAT_DEBUG_QUIET")) {
    fwrite(text, 1, length, stderr);
    fflush(stderr);
  }
  std::lock_guard<std::mutex> guard(sink_lock);
  if (capturing) captured.append(text, length);
}

}  // namespace

extern "C" void WINAPI OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  emit(text, strlen(text));
}

extern "C" void WINAPI OutputDebugStringW(LPCWSTR text) {
  if (!text) return;
  std::string narrow = compat::narrow(text);
  emit(narrow.data(), narrow.size());
}

extern "C" void compat_debug_capture(int on) {
  std::lock_guard<std::mutex> guard(sink_lock);
  capturing = on != 0;
  if (!capturing) captured.clear();
}

extern "C" size_t compat_debug_take(char *out, size_t capacity) {
  std::lock_guard<std::mutex> guard(sink_lock);
  size_t length = captured.size();
  if (out && capacity) {
    size_t n = length < capacity - 1 ? length : capacity - 1;
    memcpy(out, captured.data(), n);
    out[n] = '\0';
  }
  captured.clear();
  return length;
}

namespace compat {
std::string debug_take() {
  std::lock_guard<std::mutex> guard(sink_lock);
  std::string out;
  out.swap(captured);
  return out;
}
}  // namespace compat
