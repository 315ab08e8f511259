/* The kernel-streaming control interface that a capture filter offers for property, method and
   event requests to its device. */
#pragma once
#include <unknwn.h>
#include <ks.h>

DEFINE_GUID(IID_IKsControl, 0x28f54685, 0x06fd, 0x11d2, 0xb2, 0x7a, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96);

#ifdef __cplusplus
/* A request that needs more room than DataLength answers ERROR_MORE_DATA or
   ERROR_INSUFFICIENT_BUFFER (as HRESULTs) with the size needed in *BytesReturned. */
struct IKsControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY Property, ULONG PropertyLength, LPVOID PropertyData,
                                               ULONG DataLength, ULONG *BytesReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD Method, ULONG MethodLength, LPVOID MethodData, ULONG DataLength,
                                             ULONG *BytesReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT Event, ULONG EventLength, LPVOID EventData, ULONG DataLength,
                                            ULONG *BytesReturned) = 0;
};
#endif
