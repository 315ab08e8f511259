/* The common library that every burning-side module carries: the module conventions, the debug
   log, and the file, number, string and memory helpers.

   It comes in two generations that differ in a few helpers; a module links the one it belongs to
   (module_common_a or module_common_b), and that target defines MODULE_COMMON_GEN_A or
   MODULE_COMMON_GEN_B for every source that links it:
     A: GetFileLength returns 32 bits; IsHexStr answers 1 for valid bare hexadecimal text;
        __MemAlloc/__MemFree take the caller's name and line; the plug-in class loader (plugin.h).
     B: GetFileLength returns 64 bits; IsHexStr answers 0 for valid "0x" text; StrStr;
        the interface center and the compatibility-value clean-up (if_center.h).

   Results: 0 is success, any other value is the source line of the check that failed. */
#pragma once

#include <windows.h>
#include <stddef.h>
#include <string.h>

#if defined(MODULE_COMMON_GEN_A) && defined(MODULE_COMMON_GEN_B)
#error "a module carries one generation of the common library"
#endif

COMPAT_BEGIN_C

/* Length of an interface identifier ("D9515872-4D80-4bfa-A79B-DE2E88E3F4C2") and of the field
   that holds one in module tables. */
#define MODULE_GUID_LEN 36
#define MODULE_GUID_FIELD 40
/* Every module's GetVer. */
#define MODULE_VERSION 0x0100
/* Buffers of the debug log. */
#define MODULE_LOG_MESSAGE 2048
#define MODULE_LOG_LEVEL_LINE 4096

/* ---- debug log: OutputDebugStringA only ---- */
void LogPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
void LogDebug(const char *func, const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void LogWarn(const char *func, const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void LogError(const char *func, const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

/* ---- files ---- */
#if defined(MODULE_COMMON_GEN_A)
typedef DWORD module_file_length;
#else
typedef ULONGLONG module_file_length;
#endif
/* Size in bytes; 0 (logged) for a NULL/empty path, a missing or unreadable file; 0 for an empty file. */
module_file_length GetFileLength(const char *path);
/* 0 when the file can be opened for reading, else a line number. */
int IsFileExist(const char *path);
/* The running program's folder (not the module's), without a trailing backslash, into MAX_PATH bytes. */
int GetModuleDir(char *dir);

/* ---- numbers ---- */
/* Decimal / hexadecimal digits only (no sign, blanks or prefix), else 0; 32-bit wrapping result. */
UINT DecStrToInt(const char *text);
UINT HexStrToInt(const char *text);
/* The C library's unsigned conversion in base 10 / 16, with the platform's 32-bit ULONG:
   a value past 32 bits gives 0xFFFFFFFF. */
ULONG DecStrToUL(const char *text);
ULONG HexStrToUL(const char *text);
/* 1 when the text has 1 to 8 decimal digits and nothing else, else 0. */
int IsDecStr(const char *text);
/* A: 1 when the text has 1 to 8 hexadecimal digits and nothing else, else 0.
   B: 0 when the text is "0x"/"0X" followed by hexadecimal digits, at most 10 characters in all;
      1 otherwise. */
int IsHexStr(const char *text);

/* ---- strings ---- */
int StrToLower(char *text);
int StrToUpper(char *text);
/* Formats through a 400-byte buffer and copies the result with its NUL into dest, which must hold
   it; a result that does not fit in 400 bytes fails with a line number and leaves dest alone. */
int FormatToBuffer(char *dest, const char *format, ...) __attribute__((format(printf, 2, 3)));
#if !defined(MODULE_COMMON_GEN_A)
/* First occurrence of pattern in text, or NULL. */
char *StrStr(const char *text, const char *pattern);
#endif

/* The path of a file named relative to the running program: name itself when its second
   character is ':' (a full path), else the program's folder, a backslash and name. 0, or a line
   number when the folder is not known or the path does not fit in MAX_PATH bytes. */
int ProgramFilePath(const char *name, char path[MAX_PATH]);

/* Bounded copy: copies src into dest of capacity bytes with its NUL. Returns 0, or a line number
   (logged with the caller's name) when either is NULL or src does not fit; dest is then left
   empty (when it is not NULL and capacity is not 0). */
int CopyText(char *dest, size_t capacity, const char *src, const char *caller);

/* ---- memory: zero-filled, logged on failure ---- */
#if defined(MODULE_COMMON_GEN_A)
void *__MemAlloc(size_t size, const char *caller, int line);
int __MemFree(void *pointer, const char *caller, int line);
#elif defined(MODULE_COMMON_GEN_B)
void *__MemAlloc(size_t size);
int __MemFree(void *pointer);
#else
/* A source compiled outside its target (the 32-bit layout check) may call either form. */
void *__MemAlloc(size_t size, ...);
int __MemFree(void *pointer, ...);
#endif

COMPAT_END_C

/* A module's interface table and its GetIF export. The table is one static const object, so it
   lies in read-only data: GetIF hands out the same address every time and nobody can change it.
   Used once at file scope of the module's export source, after the operations:
     MODULE_INTERFACE_TABLE(ROTCODEC_GUID, rotcodec_if, {encode_buffer, decode_buffer, ...})
   MODULE_GET_IF serves a const table defined elsewhere in the module. */
#define MODULE_GET_IF(GUID_TEXT, TABLE)                                   \
    COMPAT_EXTERN_C __declspec(dllexport) void *GetIF(const char *guid) { \
        if (guid == NULL || strcmp(guid, GUID_TEXT) != 0) return NULL;    \
        return (void *)&(TABLE);                                          \
    }
#define MODULE_INTERFACE_TABLE(GUID_TEXT, TABLE_TYPE, ...)        \
    static const TABLE_TYPE module_interface_table = __VA_ARGS__; \
    MODULE_GET_IF(GUID_TEXT, module_interface_table)

/* The exports of a module of generation A beside its GetIF: GetType, GetName, GetVer, QueryIF.
   Used once at file scope of the module's export source. */
#define MODULE_GEN_A_EXPORTS(NAME_TEXT, GUID_TEXT)                         \
    COMPAT_EXTERN_C __declspec(dllexport) const char *GetType(void) {      \
        return GUID_TEXT;                                                  \
    }                                                                      \
    COMPAT_EXTERN_C __declspec(dllexport) const char *GetName(void) {      \
        return NAME_TEXT;                                                  \
    }                                                                      \
    COMPAT_EXTERN_C __declspec(dllexport) int GetVer(void) {               \
        return MODULE_VERSION;                                             \
    }                                                                      \
    COMPAT_EXTERN_C __declspec(dllexport) int QueryIF(const char *guid) {  \
        if (guid == NULL || strcmp(guid, GUID_TEXT) != 0) return __LINE__; \
        return 0;                                                          \
    }
