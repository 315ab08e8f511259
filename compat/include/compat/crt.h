/* Microsoft C runtime extras that platform code uses beside the standard C library. The standard
   file functions (fopen, freopen, remove, rename) take platform paths as they are: compat puts
   its own in front of the C library's, and they map a path that has a backslash or starts with a
   drive letter and a colon ("Z:\data\a.bin", "out\pack.img"); every other path reaches the C
   library untouched, so libraries that know nothing of the platform are not affected.
   Streams are always binary: a "t" in a mode does not translate line ends.

   Where the platform's run time would call its invalid-parameter handler (which ends the
   program by default), these functions return the documented error result instead, as they do
   on the platform when the handler returns. */
#pragma once
#include <minwindef.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#ifndef _ERRNO_T_DEFINED
#define _ERRNO_T_DEFINED
typedef int errno_t;
#endif

/* strncpy_s: copy as much as fits and report the cut with STRUNCATE. */
#define _TRUNCATE ((size_t)-1)
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
/* _stricmp and friends return this for a NULL argument. */
#define _NLSCMPERROR 2147483647

/* Component sizes of _splitpath, with the terminator. */
#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

COMPAT_BEGIN_C

/* The program's arguments as the process received them; __argv[0] is the program as started. */
extern int __argc;
extern char **__argv;

/* Comparison ignoring the case of the letters A to Z. */
int _stricmp(const char *a, const char *b);
int _strnicmp(const char *a, const char *b, size_t count);
int _wcsicmp(const WCHAR *a, const WCHAR *b);
char *_strdup(const char *text);

/* Bounded copies: 0, or EINVAL/ERANGE with the destination emptied when it does not hold the
   result. */
errno_t strcpy_s(char *dest, size_t size, const char *src);
errno_t strncpy_s(char *dest, size_t size, const char *src, size_t count);
errno_t strcat_s(char *dest, size_t size, const char *src);

/* _snprintf/_vsnprintf write at most count characters; the terminator only when it fits. They
   return the length, or -1 when the text was cut. */
int _snprintf(char *buffer, size_t count, const char *format, ...) __attribute__((format(printf, 3, 4)));
int _vsnprintf(char *buffer, size_t count, const char *format, va_list args) __attribute__((format(printf, 3, 0)));
/* sprintf_s/vsprintf_s: the length, or -1 with an empty buffer when the text does not fit. */
int sprintf_s(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
int vsprintf_s(char *buffer, size_t size, const char *format, va_list args) __attribute__((format(printf, 3, 0)));

errno_t fopen_s(FILE **file, const char *path, const char *mode);
int _fseeki64(FILE *file, long long offset, int origin);
long long _ftelli64(FILE *file);

/* Splits "Z:\dir\sub\name.ext" into "Z:", "\dir\sub\", "name" and ".ext" (either separator).
   Any part may be NULL; each part is cut to its _MAX_ size. */
void _splitpath(const char *path, char *drive, char *dir, char *fname, char *ext);

COMPAT_END_C

#ifdef __cplusplus
/* The platform's forms that take the size of an array from its type. */
template <size_t N>
inline errno_t strcpy_s(char (&dest)[N], const char *src) {
  return strcpy_s(dest, N, src);
}
template <size_t N>
inline errno_t strncpy_s(char (&dest)[N], const char *src, size_t count) {
  return strncpy_s(dest, N, src, count);
}
template <size_t N>
inline errno_t strcat_s(char (&dest)[N], const char *src) {
  return strcat_s(dest, N, src);
}
template <size_t N>
__attribute__((format(printf, 2, 3))) inline int sprintf_s(char (&buffer)[N], const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsprintf_s(buffer, N, format, args);
  va_end(args);
  return n;
}
#endif
