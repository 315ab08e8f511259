/* Generic-text mappings, the narrow forms (programs here are built without _UNICODE). */
#pragma once
#include <minwindef.h>
#include <compat/crt.h>
#include <direct.h>
#include <io.h>
#include <stdlib.h>

#ifdef _UNICODE
#error "only the narrow generic-text forms are offered"
#endif

typedef char _TCHAR;
#define _T(x) x
#define _TEXT(x) x

#define _tcslen strlen
#define _tcscpy strcpy
#define _tcscpy_s strcpy_s
#define _tcsncpy strncpy
#define _tcsncpy_s strncpy_s
#define _tcscat strcat
#define _tcscat_s strcat_s
#define _tcscmp strcmp
#define _tcsncmp strncmp
#define _tcsicmp _stricmp
#define _tcsnicmp _strnicmp
#define _tcschr strchr
#define _tcsrchr strrchr
#define _tcsstr strstr
#define _tcsdup _strdup
#define _tcstol strtol
#define _tcstoul strtoul
#define _ttoi atoi
#define _stprintf sprintf
#define _stprintf_s sprintf_s
#define _sntprintf _snprintf
#define _vsntprintf _vsnprintf
#define _tprintf printf
#define _ftprintf fprintf
#define _tfopen fopen
#define _tfopen_s fopen_s
#define _tremove remove
#define _trename rename
#define _taccess _access
#define _tmkdir _mkdir
#define _tsplitpath _splitpath
#define _tgetenv getenv
