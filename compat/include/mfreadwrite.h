/* Media Foundation's source reader. Here it holds its media source; reading samples is not
   offered (the suite's capture goes through DirectShow), so those calls answer E_NOTIMPL. */
#pragma once
#include <mfidl.h>

DEFINE_GUID(IID_IMFSourceReader, 0x70ae66f2, 0xc809, 0x4e4f, 0x89, 0x15, 0xbd, 0xcb, 0x40, 0x6b, 0x79, 0x93);

#ifdef __cplusplus
struct IMFMediaType;
struct IMFSample;

struct IMFSourceReader : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD stream, BOOL *selected) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD stream, BOOL selected) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD stream, DWORD index, IMFMediaType **type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD stream, IMFMediaType **type) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD stream, DWORD *reserved, IMFMediaType *type) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID time_format, REFPROPVARIANT position) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadSample(DWORD stream, DWORD flags, DWORD *actual_stream, DWORD *stream_flags,
                                               LONGLONG *timestamp, IMFSample **sample) = 0;
  virtual HRESULT STDMETHODCALLTYPE Flush(DWORD stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD stream, REFGUID service, REFIID iid, LPVOID *object) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD stream, REFGUID attribute, PROPVARIANT *value) = 0;
};
#endif

COMPAT_BEGIN_C
HRESULT WINAPI MFCreateSourceReaderFromMediaSource(IMFMediaSource *source, IMFAttributes *attributes,
                                                   IMFSourceReader **reader);
COMPAT_END_C
