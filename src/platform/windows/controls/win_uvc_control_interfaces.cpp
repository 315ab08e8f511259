#include "platform/windows/controls/win_uvc_control_interfaces.h"

namespace win_dshow {

uvc_control_interface::uvc_control_interface(IBaseFilter *filter, const uvc_control_entry_s &entry)
    : property_(entry.property_id) {
  if (!filter) return;
  if (entry.interface_kind == uvc_control_interface_e::video_proc_amp) {
    if (FAILED(filter->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void **>(&proc_amp_))))
      proc_amp_ = nullptr;
  } else if (FAILED(filter->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void **>(&camera_)))) {
    camera_ = nullptr;
  }
}

uvc_control_interface::~uvc_control_interface() {
  if (proc_amp_) proc_amp_->Release();
  if (camera_) camera_->Release();
}

HRESULT uvc_control_interface::get_range(LONG *min, LONG *max, LONG *step, LONG *def, LONG *caps) {
  if (proc_amp_) return proc_amp_->GetRange(property_, min, max, step, def, caps);
  if (camera_) return camera_->GetRange(property_, min, max, step, def, caps);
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
