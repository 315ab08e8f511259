// The Microsoft C runtime's string extras: comparisons that ignore case and bounded copies.
#include "internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Only A to Z fold, as in the run time's "C" locale.
template <typename Char>
unsigned fold(Char c) {
  // The unsigned type keeps bytes above 0x7F positive; sign extension would turn them into huge
  // values and change the order.
  unsigned u = static_cast<std::make_unsigned_t<Char>>(c);
  return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

template <typename Char>
int compare_folded(const Char *a, const Char *b, size_t count) {
  if (!a || !b) {
    errno = EINVAL;
    return _NLSCMPERROR;
  }
  for (size_t i = 0; i < count; ++i) {
    // Folding goes to lower case, which decides the order against the characters between 'Z' and
    // 'a': '_' (95) sorts before 'A' (folded to 97).
    unsigned x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) break;
  }
  return 0;
}

errno_t fail_copy(char *dest, errno_t code) {
  dest[0] = '\0';
  return code;
}

}  // namespace

// SIZE_MAX means no limit, so the terminator check in compare_folded ends the loop.
extern "C" int _stricmp(const char *a, const char *b) { return compare_folded(a, b, SIZE_MAX); }
extern "C" int _strnicmp(const char *a, const char *b, size_t count) { return compare_folded(a, b, count); }
extern "C" int _wcsicmp(const WCHAR *a, const WCHAR *b) { return compare_folded(a, b, SIZE_MAX); }

extern "C" char *_strdup(const char *text) { return text ? strdup(text) : nullptr; }

extern "C" errno_t strcpy_s(char *dest, size_t size, const char *src) {
  if (!dest || size == 0) return EINVAL;
  if (!src) return fail_copy(dest, EINVAL);
  size_t n = strlen(src);
  // The terminator needs a place too: with size 4, "abc" fits and "abcd" empties dest.
  if (n >= size) return fail_copy(dest, ERANGE);
  memcpy(dest, src, n + 1);
  return 0;
}

extern "C" errno_t strncpy_s(char *dest, size_t size, const char *src, size_t count) {
  if (!dest || size == 0) return EINVAL;
  if (!src) return count == 0 ? fail_copy(dest, 0) : fail_copy(dest, EINVAL);
  // Reads no more than count characters, so src needs no terminator within them. With size 4 and
  // "abcdef", count 3 stores "abc", count 4 gives ERANGE, and _TRUNCATE stores "abc" and returns
  // STRUNCATE.
  size_t n = strnlen(src, count == _TRUNCATE ? size : count);
  if (n >= size) {
    if (count != _TRUNCATE) return fail_copy(dest, ERANGE);
    memcpy(dest, src, size - 1);
    dest[size - 1] = '\0';
    return STRUNCATE;
  }
  memcpy(dest, src, n);
  dest[n] = '\0';
  return 0;
}

extern "C" errno_t strcat_s(char *dest, size_t size, const char *src) {
  if (!dest || size == 0) return EINVAL;
  if (!src) return fail_copy(dest, EINVAL);
  size_t used = strnlen(dest, size);
  // No terminator within size means that dest holds no string to append to.
  if (used == size) return fail_copy(dest, EINVAL);
  size_t n = strlen(src);
  if (used + n >= size) return fail_copy(dest, ERANGE);
  memcpy(dest + used, src, n + 1);
  return 0;
}
