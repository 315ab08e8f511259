/*
 * Asks the filter for one control interface at construction, chosen by the table entry's kind, and
 * forwards each later call to whichever pointer was obtained.
 */
#include "platform/windows/controls/win_uvc_control_interfaces.h"

namespace win_dshow {

uvc_control_interface::uvc_control_interface(IBaseFilter *filter, const uvc_control_entry_s &entry)
    : property_(entry.property_id) {
  // Just one interface is queried per object, so at most one pointer is set and the order of the
  // tests in the calls below does not matter.
  if (entry.interface_kind == uvc_control_interface_e::video_proc_amp)
    proc_amp_ = win_com::query_interface<IAMVideoProcAmp>(filter, IID_IAMVideoProcAmp);
  else
    camera_ = win_com::query_interface<IAMCameraControl>(filter, IID_IAMCameraControl);
}

HRESULT uvc_control_interface::get_range(LONG *min, LONG *max, LONG *step, LONG *def, LONG *caps) {
  if (proc_amp_) return proc_amp_->GetRange(property_, min, max, step, def, caps);
  if (camera_) return camera_->GetRange(property_, min, max, step, def, caps);
  // Reached when the filter did not supply the interface; the output arguments are left untouched.
  return E_NOINTERFACE;
}

HRESULT uvc_control_interface::get(LONG *value, LONG *flags) {
  if (proc_amp_) return proc_amp_->Get(property_, value, flags);
  if (camera_) return camera_->Get(property_, value, flags);
  return E_NOINTERFACE;
}

HRESULT uvc_control_interface::set(LONG value, LONG flags) {
  if (proc_amp_) return proc_amp_->Set(property_, value, flags);
  if (camera_) return camera_->Set(property_, value, flags);
  return E_NOINTERFACE;
}

}  // namespace win_dshow
