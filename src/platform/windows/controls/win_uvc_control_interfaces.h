// The two DirectShow control interfaces of a capture filter behind one shape, so that the UVC
// control code calls GetRange, Get and Set without caring which interface carries a control.
#pragma once

#include <dshow.h>
#ifndef _WIN32
#include <strmif.h>
#endif

#include "com_guards.h"
#include "platform/windows/controls/uvc_control_table.h"

namespace win_dshow {

// The interface that carries `entry`, queried from the filter.
class uvc_control_interface {
 public:
  uvc_control_interface(IBaseFilter *filter, const uvc_control_entry_s &entry);

  explicit operator bool() const { return proc_amp_ || camera_; }

  HRESULT get_range(LONG *min, LONG *max, LONG *step, LONG *def, LONG *caps);
  HRESULT get(LONG *value, LONG *flags);
  HRESULT set(LONG value, LONG flags);

 private:
  LONG property_;
  win_com::com_ptr<IAMVideoProcAmp> proc_amp_;
  win_com::com_ptr<IAMCameraControl> camera_;
};

}  // namespace win_dshow
