/* The camera-control interfaces of a video capture filter: IAMVideoProcAmp for the image
   (processing-unit) controls and IAMCameraControl for the camera-terminal controls, with their
   property numbers and flags. strmif.h includes this header, as the platform's carries them. */
#pragma once
#include <unknwn.h>
#include <guiddef.h>

DEFINE_GUID(IID_IAMVideoProcAmp, 0xc6e13360, 0x30ac, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56);
DEFINE_GUID(IID_IAMCameraControl, 0xc6e13370, 0x30ac, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56);

typedef enum tagVideoProcAmpProperty {
  VideoProcAmp_Brightness = 0,
  VideoProcAmp_Contrast = 1,
  VideoProcAmp_Hue = 2,
  VideoProcAmp_Saturation = 3,
  VideoProcAmp_Sharpness = 4,
  VideoProcAmp_Gamma = 5,
  VideoProcAmp_ColorEnable = 6,
  VideoProcAmp_WhiteBalance = 7,
  VideoProcAmp_BacklightCompensation = 8,
  VideoProcAmp_Gain = 9
} VideoProcAmpProperty;

typedef enum tagVideoProcAmpFlags {
  VideoProcAmp_Flags_Auto = 0x0001,
  VideoProcAmp_Flags_Manual = 0x0002
} VideoProcAmpFlags;

typedef enum tagCameraControlProperty {
  CameraControl_Pan = 0,
  CameraControl_Tilt = 1,
  CameraControl_Roll = 2,
  CameraControl_Zoom = 3,
  CameraControl_Exposure = 4,
  CameraControl_Iris = 5,
  CameraControl_Focus = 6
} CameraControlProperty;

typedef enum tagCameraControlFlags {
  CameraControl_Flags_Auto = 0x0001,
  CameraControl_Flags_Manual = 0x0002
} CameraControlFlags;

#ifdef __cplusplus
/* Property numbers beyond the enumeration (power-line frequency is 13) pass through unchanged. */
struct IAMVideoProcAmp : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRange(LONG Property, LONG *pMin, LONG *pMax, LONG *pSteppingDelta,
                                             LONG *pDefault, LONG *pCapsFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Set(LONG Property, LONG lValue, LONG Flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(LONG Property, LONG *lValue, LONG *Flags) = 0;
};

struct IAMCameraControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRange(LONG Property, LONG *pMin, LONG *pMax, LONG *pSteppingDelta,
                                             LONG *pDefault, LONG *pCapsFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Set(LONG Property, LONG lValue, LONG Flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(LONG Property, LONG *lValue, LONG *Flags) = 0;
};
#endif
