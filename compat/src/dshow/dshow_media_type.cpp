// Media type helpers: every block handed across a pin is task memory.
#include <mtype.h>
#include <objbase.h>

#include <cstring>

// Frees what the structure owns but not the structure itself. The fields are cleared, so a second
// call does nothing.
extern "C" void WINAPI FreeMediaType(AM_MEDIA_TYPE *pmt) {
  if (!pmt) return;
  if (pmt->cbFormat != 0 || pmt->pbFormat) {
    CoTaskMemFree(pmt->pbFormat);
    pmt->cbFormat = 0;
    pmt->pbFormat = nullptr;
  }
  if (pmt->pUnk) {
    pmt->pUnk->Release();
    pmt->pUnk = nullptr;
  }
}

extern "C" void WINAPI DeleteMediaType(AM_MEDIA_TYPE *pmt) {
  if (!pmt) return;
  FreeMediaType(pmt);
  CoTaskMemFree(pmt);
}

// Overwrites pDest without freeing its old contents, so it may be uninitialised; a filled one
// needs FreeMediaType first.
extern "C" HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE *pDest, const AM_MEDIA_TYPE *pSrc) {
  if (!pDest || !pSrc) return E_POINTER;
  // Copying onto itself would lose the format block when pbFormat is cleared below.
  if (pDest == pSrc) return S_OK;
  *pDest = *pSrc;
  pDest->pbFormat = nullptr;
  if (pSrc->cbFormat != 0 && pSrc->pbFormat) {
    pDest->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(pSrc->cbFormat));
    if (!pDest->pbFormat) {
      pDest->cbFormat = 0;
      // No reference has been taken yet, so the pointer is dropped; a later FreeMediaType would
      // otherwise release one too many.
      pDest->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(pDest->pbFormat, pSrc->pbFormat, pSrc->cbFormat);
  } else {
    pDest->cbFormat = 0;
  }
  if (pDest->pUnk) pDest->pUnk->AddRef();
  return S_OK;
}

extern "C" AM_MEDIA_TYPE *WINAPI CreateMediaType(const AM_MEDIA_TYPE *pSrc) {
  auto *pmt = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!pmt) return nullptr;
  if (!pSrc) {
    std::memset(pmt, 0, sizeof(*pmt));
    return pmt;
  }
  if (FAILED(CopyMediaType(pmt, pSrc))) {
    CoTaskMemFree(pmt);
    return nullptr;
  }
  return pmt;
}
