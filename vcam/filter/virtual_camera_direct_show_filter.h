// The virtual camera filter: a capture source with one output pin and no clock of its own.
#pragma once

#include <dshow.h>

#include <compat/com_object.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "com_guards.h"

namespace platform::vcam {

class virtual_camera_output_pin;

// Answers for IUnknown, IMediaFilter and IBaseFilter.
class virtual_camera_direct_show_filter final
    : public compat::com::object<virtual_camera_direct_show_filter, IBaseFilter, IID_IMediaFilter, IID_IBaseFilter> {
 public:
  // Reference count 1; creates its pin.
  virtual_camera_direct_show_filter();
  virtual_camera_direct_show_filter(const virtual_camera_direct_show_filter &) = delete;
  virtual_camera_direct_show_filter &operator=(const virtual_camera_direct_show_filter &) = delete;

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID *clsid) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE *state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock *clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock **clock) override;
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **enumerator) override;
  HRESULT STDMETHODCALLTYPE FindPin(const WCHAR *id, IPin **pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO *info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, const WCHAR *name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(WCHAR **vendor_info) override;

  // Hands a frame from inside this process to the pin (see the pin's push_frame).
  void push_frame(const std::vector<uint8_t> &frame, int width, int height);

 private:
  friend object_of;  // its last Release deletes the filter, and the pin with it
  ~virtual_camera_direct_show_filter();

  IFilterGraph *graph_ = nullptr;  // not counted, as the graph holds the filter
  win_com::com_ptr<IReferenceClock> clock_;
  FILTER_STATE state_ = State_Stopped;
  WCHAR name_[MAX_FILTER_NAME] = {};
  std::unique_ptr<virtual_camera_output_pin> pin_;
};

}  // namespace platform::vcam
