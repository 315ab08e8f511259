/* Media Foundation's media sources and the capture-device enumeration. A video capture source
   activated from the enumeration also answers IKsTopologyInfo, whose node instances answer
   IKsControl: the path to a camera's extension-unit controls. */
#pragma once
#include <mfobjects.h>

DEFINE_GUID(IID_IMFMediaSource, 0x279a808d, 0xaec7, 0x40c8, 0x9c, 0x6b, 0xa6, 0xb4, 0x92, 0xc7, 0x8a, 0x66);

DEFINE_GUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, 0xc60ac5fe, 0x252a, 0x478f, 0xa0, 0xef, 0xbc, 0x8f, 0xa5, 0xf7, 0xca,
            0xd3);
DEFINE_GUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID, 0x8ac3587a, 0x4ae7, 0x42d8, 0x99, 0xe0, 0x0a, 0x60, 0x13,
            0xee, 0xf9, 0x0f);
DEFINE_GUID(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, 0x60d0e559, 0x52f8, 0x4fa2, 0xbb, 0xce, 0xac, 0xdb, 0x34, 0xa8, 0xec,
            0x01);
DEFINE_GUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK, 0x58f0aad8, 0x22bf, 0x4f8a, 0xbb, 0x3d, 0xd2, 0xc4,
            0x97, 0x8c, 0x6e, 0x2f);

#ifdef __cplusplus
struct IMFPresentationDescriptor;

struct IMFMediaSource : public IMFMediaEventGenerator {
  virtual HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD *characteristics) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePresentationDescriptor(IMFPresentationDescriptor **descriptor) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(IMFPresentationDescriptor *descriptor, const GUID *time_format,
                                          const PROPVARIANT *start) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;
};
#endif

COMPAT_BEGIN_C
/* The device sources that match the attributes' source type (video capture: the cameras present
   now). *devices is a task-memory array of *count activation objects, each with one reference. */
HRESULT WINAPI MFEnumDeviceSources(IMFAttributes *attributes, IMFActivate ***devices, UINT32 *count);
COMPAT_END_C
