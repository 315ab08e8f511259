/* Media type helpers of DirectShow filters and applications: types and their format blocks are
   task memory, so whoever receives one from a pin or an enumerator frees it with these. */
#pragma once
#include <strmif.h>

COMPAT_BEGIN_C
/* A task-allocated copy of pSrc (format block included); null when out of memory. */
AM_MEDIA_TYPE *WINAPI CreateMediaType(const AM_MEDIA_TYPE *pSrc);
/* Copies pSrc into pDest, with a task-allocated copy of its format block and a reference to its pUnk. */
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE *pDest, const AM_MEDIA_TYPE *pSrc);
/* Frees the format block and releases pUnk; the structure itself stays. */
void WINAPI FreeMediaType(AM_MEDIA_TYPE *pmt);
/* FreeMediaType, then frees the structure (task memory). Null is allowed. */
void WINAPI DeleteMediaType(AM_MEDIA_TYPE *pmt);
COMPAT_END_C
