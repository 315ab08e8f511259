/* Media Foundation's start-up and attribute stores. */
#pragma once
#include <mfobjects.h>

#define MF_SDK_VERSION 0x0002
#define MF_API_VERSION 0x0070
#define MF_VERSION ((MF_SDK_VERSION << 16) | MF_API_VERSION)
#define MFSTARTUP_NOSOCKET 0x1
#define MFSTARTUP_LITE MFSTARTUP_NOSOCKET
#define MFSTARTUP_FULL 0

COMPAT_BEGIN_C
/* S_OK for this version; each start-up is matched by one MFShutdown. */
HRESULT WINAPI MFStartup(ULONG version, DWORD flags);
HRESULT WINAPI MFShutdown(void);
/* An empty attribute store (initial_size is only a hint). */
HRESULT WINAPI MFCreateAttributes(IMFAttributes **attributes, UINT32 initial_size);
COMPAT_END_C
