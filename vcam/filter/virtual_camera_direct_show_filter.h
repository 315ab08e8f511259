// The virtual camera filter: a capture source with one output pin and no clock of its own.
#pragma once

#include <dshow.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace platform::vcam {

class virtual_camera_output_pin;

class virtual_camera_direct_show_filter final : public IBaseFilter {
 public:
  // Reference count 1; creates its pin.
  virtual_camera_direct_show_filter();
  virtual_camera_direct_show_filter(const virtual_camera_direct_show_filter &) = delete;
  virtual_camera_direct_show_filter &operator=(const virtual_camera_direct_show_filter &) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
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
  virtual ~virtual_camera_direct_show_filter();

  IFilterGraph *graph_ = nullptr;  // not counted, as the graph holds the filter
  IReferenceClock *clock_ = nullptr;
  FILTER_STATE state_ = State_Stopped;
  WCHAR name_[MAX_FILTER_NAME] = {};
  std::atomic<ULONG> refs_{1};
  virtual_camera_output_pin *pin_;
};

}  // namespace platform::vcam
