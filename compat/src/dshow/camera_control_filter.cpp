// The capture filter of a camera with controls: IBaseFilter is the inner capture filter's,
// IAMVideoProcAmp, IAMCameraControl and IKsControl go to the camera's controls, looked up by the
// device path on every call so that an unplugged camera fails its requests.
#include <compat/camera_controls.h>
#include <compat/com_object.h>
#include <compat/dshow_camera_control.h>
#include <dshow.h>
#include <ksproxy.h>
#include <winerror.h>

#include <cstring>

namespace compat::camera {

namespace {

const HRESULT not_connected = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);

// One of the two DirectShow control interfaces, answering for its property set.
template <typename Interface, control_set_e Kind>
class control_face : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG *min, LONG *max, LONG *step, LONG *def, LONG *caps) override {
    if (!min || !max || !step || !def || !caps) return E_POINTER;
    auto controls = live_controls();
    if (!controls) return not_connected;
    control_range_s range;
    HRESULT hr = controls->range(Kind, property, range);
    if (FAILED(hr)) return hr;
    *min = range.min;
    *max = range.max;
    *step = range.step;
    *def = range.default_value;
    *caps = range.caps;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) override {
    auto controls = live_controls();
    if (!controls) return not_connected;
    return controls->set(Kind, property, value, flags);
  }
  HRESULT STDMETHODCALLTYPE Get(LONG property, LONG *value, LONG *flags) override {
    if (!value || !flags) return E_POINTER;
    auto controls = live_controls();
    if (!controls) return not_connected;
    LONG v = 0, f = 0;
    HRESULT hr = controls->get(Kind, property, v, f);
    if (FAILED(hr)) return hr;
    *value = v;
    *flags = f;
    return hr;
  }

 protected:
  virtual std::shared_ptr<controls_i> live_controls() const = 0;
};

using proc_amp_face = control_face<IAMVideoProcAmp, control_set_e::video_proc_amp>;
using camera_face = control_face<IAMCameraControl, control_set_e::camera_control>;

class camera_filter final
    : public com::object_of<camera_filter, com::face<IBaseFilter, IID_IPersist, IID_IMediaFilter, IID_IBaseFilter>,
                            com::face<proc_amp_face, IID_IAMVideoProcAmp>, com::face<camera_face, IID_IAMCameraControl>,
                            com::face<IKsControl, IID_IKsControl>> {
 public:
  camera_filter(std::string path, IBaseFilter *inner) : path_(std::move(path)), inner_(inner) {
    inner_->AddRef();
    camera_controls_of(path_, &attachment_);
  }
  ~camera_filter() { inner_->Release(); }

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID *clsid) override { return inner_->GetClassID(clsid); }
  HRESULT STDMETHODCALLTYPE Stop() override { return inner_->Stop(); }
  HRESULT STDMETHODCALLTYPE Pause() override { return inner_->Pause(); }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override { return inner_->Run(start); }
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE *state) override {
    return inner_->GetState(timeout, state);
  }
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock *clock) override { return inner_->SetSyncSource(clock); }
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock **clock) override { return inner_->GetSyncSource(clock); }
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **pins) override { return inner_->EnumPins(pins); }
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin **pin) override { return inner_->FindPin(id, pin); }
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO *info) override { return inner_->QueryFilterInfo(info); }
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override {
    return inner_->JoinFilterGraph(graph, name);
  }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR *info) override { return inner_->QueryVendorInfo(info); }

  // IKsControl: property requests of the camera's nodes; methods and events are not offered.
  HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG length, LPVOID data, ULONG data_length,
                                       ULONG *returned) override {
    if (!property || !returned) return E_POINTER;
    *returned = 0;
    if (length < sizeof(KSPROPERTY)) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    KSP_NODE request;
    memset(&request, 0, sizeof request);
    if (property->Flags & KSPROPERTY_TYPE_TOPOLOGY) {
      if (length < sizeof(KSP_NODE)) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
      memcpy(&request, property, sizeof request);
    } else {
      request.Property = *property;
    }
    if (!data && data_length) return E_POINTER;
    auto controls = live_controls();
    if (!controls) return not_connected;
    ULONG count = 0;
    HRESULT hr = controls->ks_property(request, data, data_length, count);
    *returned = count;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG *returned) override {
    if (returned) *returned = 0;
    return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  }
  HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG *returned) override {
    if (returned) *returned = 0;
    return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  }

 private:
  // The camera's controls while it is the one this filter was made for: a camera that went away
  // and came back is a new device, which an old filter does not reach.
  std::shared_ptr<controls_i> live_controls() const override {
    uint64_t attachment = 0;
    auto controls = camera_controls_of(path_, &attachment);
    if (attachment != attachment_) return nullptr;
    return controls;
  }

  // Everything else the inner capture filter offers (its streaming interfaces) is its answer.
  HRESULT query_more(REFIID iid, void **object) override { return inner_->QueryInterface(iid, object); }

  std::string path_;
  uint64_t attachment_ = 0;
  IBaseFilter *inner_;
};

}  // namespace

HRESULT wrap_camera_filter(const std::string &device_path, IBaseFilter *inner, REFIID iid, void **object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!inner) return E_INVALIDARG;
  auto *filter = new camera_filter(device_path, inner);
  HRESULT hr = filter->QueryInterface(iid, object);
  filter->Release();
  return hr;
}

}  // namespace compat::camera
