/* Base types of the platform with their Windows sizes (LLP64 on 64-bit, ILP32 on 32-bit). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define APIENTRY
#define CALLBACK
#define WINAPIV
#define STDAPICALLTYPE
#define STDMETHODCALLTYPE
#ifndef __stdcall
#define __stdcall
#endif
#ifndef __cdecl
#define __cdecl
#endif

/* __declspec(dllexport) makes a symbol visible from a module built with hidden visibility. */
#define COMPAT_DECLSPEC_dllexport __attribute__((visibility("default")))
#define COMPAT_DECLSPEC_dllimport
#define COMPAT_DECLSPEC_noinline __attribute__((noinline))
#define COMPAT_DECLSPEC_noreturn __attribute__((noreturn))
#define COMPAT_DECLSPEC_novtable
#define COMPAT_DECLSPEC_selectany __attribute__((weak))
#define COMPAT_DECLSPEC_thread __thread
#define __declspec(x) COMPAT_DECLSPEC_##x

#ifdef __cplusplus
#define COMPAT_EXTERN_C extern "C"
#define COMPAT_BEGIN_C extern "C" {
#define COMPAT_END_C }
#else
#define COMPAT_EXTERN_C
#define COMPAT_BEGIN_C
#define COMPAT_END_C
#endif
#define WINBASEAPI COMPAT_EXTERN_C
#define WINUSERAPI COMPAT_EXTERN_C
#define WINADVAPI COMPAT_EXTERN_C

#define VOID void
typedef void *PVOID, *LPVOID;
typedef const void *LPCVOID;

typedef char CHAR;
typedef unsigned char UCHAR, BYTE, BOOLEAN;
typedef short SHORT;
typedef unsigned short USHORT, WORD;
typedef int INT;
typedef unsigned int UINT;
typedef int32_t LONG, BOOL, HRESULT;
typedef uint32_t ULONG, DWORD;
typedef int64_t LONGLONG, LONG64, INT64;
typedef uint64_t ULONGLONG, DWORD64, ULONG64, UINT64;
typedef int32_t INT32;
typedef uint32_t UINT32, DWORD32;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef float FLOAT;
typedef double DOUBLE;

typedef intptr_t INT_PTR, LONG_PTR, SSIZE_T;
typedef uintptr_t UINT_PTR, ULONG_PTR, DWORD_PTR, SIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM, LRESULT;

#ifdef __cplusplus
typedef char16_t WCHAR;
#else
typedef uint16_t WCHAR;
#endif
typedef WCHAR *PWCHAR, *LPWSTR, *PWSTR;
typedef const WCHAR *LPCWSTR, *PCWSTR;
typedef CHAR *PCHAR, *LPSTR, *PSTR;
typedef const CHAR *LPCSTR, *PCSTR;
typedef BYTE *PBYTE, *LPBYTE;
typedef WORD *PWORD, *LPWORD;
typedef DWORD *PDWORD, *LPDWORD;
typedef LONG *PLONG, *LPLONG;
typedef ULONG *PULONG;
typedef BOOL *PBOOL, *LPBOOL;
typedef INT *PINT, *LPINT;
typedef UINT *PUINT;
typedef SIZE_T *PSIZE_T;
typedef ULONG_PTR *PULONG_PTR;
typedef LONGLONG *PLONGLONG;
typedef ULONGLONG *PULONGLONG;

#ifdef UNICODE
typedef WCHAR TCHAR;
typedef LPWSTR LPTSTR;
typedef LPCWSTR LPCTSTR;
#else
typedef char TCHAR;
typedef LPSTR LPTSTR;
typedef LPCSTR LPCTSTR;
#endif

typedef void *HANDLE;
typedef HANDLE *PHANDLE, *LPHANDLE;
#define COMPAT_DECLARE_HANDLE(name) \
  struct name##__ {                 \
    int unused;                     \
  };                                \
  typedef struct name##__ *name
COMPAT_DECLARE_HANDLE(HWND);
COMPAT_DECLARE_HANDLE(HINSTANCE);
COMPAT_DECLARE_HANDLE(HKEY);
COMPAT_DECLARE_HANDLE(HICON);
COMPAT_DECLARE_HANDLE(HMENU);
COMPAT_DECLARE_HANDLE(HDC);
COMPAT_DECLARE_HANDLE(HBRUSH);
COMPAT_DECLARE_HANDLE(HMONITOR);
COMPAT_DECLARE_HANDLE(HBITMAP);
COMPAT_DECLARE_HANDLE(HFONT);
COMPAT_DECLARE_HANDLE(HCURSOR);
COMPAT_DECLARE_HANDLE(HGDIOBJ);
typedef HINSTANCE HMODULE;
typedef HKEY *PHKEY;
typedef HANDLE HDEVNOTIFY, HGLOBAL, HLOCAL;
typedef WORD ATOM;

/* Procedure addresses are cast to their real type before a call; void(void) is the function type
   that converts to every other without a cast-function-type warning. */
typedef void (*FARPROC)(void);
typedef void (*NEARPROC)(void);
typedef void (*PROC)(void);

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif
#ifndef NULL
#ifdef __cplusplus
#define NULL nullptr
#else
#define NULL ((void *)0)
#endif
#endif
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define INFINITE 0xFFFFFFFFu

#define CONST const
#define IN
#define OUT
#define OPTIONAL
#define UNREFERENCED_PARAMETER(p) ((void)(p))

#define MAKEWORD(a, b) ((WORD)(((BYTE)((DWORD_PTR)(a)&0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b)&0xff))) << 8))
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a)&0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b)&0xffff))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l)&0xffff))
#define HIWORD(l) ((WORD)((DWORD_PTR)(l) >> 16))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w)&0xff))
#define HIBYTE(w) ((BYTE)((DWORD_PTR)(w) >> 8))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))

typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;
typedef struct tagRECT {
  LONG left, top, right, bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT *LPCRECT;
typedef struct tagPOINT {
  LONG x, y;
} POINT, *PPOINT, *LPPOINT;
typedef struct tagSIZE {
  LONG cx, cy;
} SIZE, *PSIZE, *LPSIZE;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#ifdef __cplusplus
static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(DWORD) == 4, "LONG/ULONG/DWORD are 32-bit");
static_assert(sizeof(BOOL) == 4 && sizeof(HRESULT) == 4, "BOOL/HRESULT are 32-bit");
static_assert(sizeof(WCHAR) == 2, "WCHAR is 16-bit");
static_assert(sizeof(WPARAM) == sizeof(void *) && sizeof(LPARAM) == sizeof(void *), "WPARAM/LPARAM are pointer-sized");
static_assert(sizeof(ULONG_PTR) == sizeof(void *), "ULONG_PTR is pointer-sized");
static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(FILETIME) == 8, "64-bit records");
#endif
