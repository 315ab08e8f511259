/* Common controls: their start-up. Headless, nothing needs registering. */
#pragma once
#include <minwindef.h>

#define ICC_WIN95_CLASSES 0x000000FFu

typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

COMPAT_BEGIN_C
/* TRUE for a record of the right size. */
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX *init);
COMPAT_END_C
