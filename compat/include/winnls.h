/* Code pages. The machine's ANSI code page is 1252 (OEM 437) unless the environment variable
   COMPAT_ACP is "936", which makes it a Chinese machine: ANSI and OEM code page 936 (GBK). The
   variable is read on every call, so a test or a child process can switch it. */
#pragma once
#include <minwindef.h>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

COMPAT_BEGIN_C
UINT WINAPI GetACP(void);
UINT WINAPI GetOEMCP(void);
COMPAT_END_C
