#include "virtual_camera_direct_show_filter.h"

#include "enum_pins.h"
#include "module_state.h"
#include "virtual_camera_ids.h"
#include "virtual_camera_output_pin.h"

#include <cstring>

namespace platform::vcam {

namespace {

// Copies at most MAX_FILTER_NAME - 1 characters and the terminator.
void copy_name(WCHAR (&target)[MAX_FILTER_NAME], const WCHAR *source) {
  size_t length = 0;
  while (length < MAX_FILTER_NAME - 1 && source[length]) ++length;
  std::memcpy(target, source, length * sizeof(WCHAR));
  target[length] = 0;
}

// Exact, case-sensitive comparison of two terminated texts.
bool same_text(const WCHAR *a, const WCHAR *b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace

virtual_camera_direct_show_filter::virtual_camera_direct_show_filter() {
  copy_name(name_, VIRTUAL_CAMERA_DISPLAY_NAME_W);
  pin_ = std::make_unique<virtual_camera_output_pin>(this);
  module_state::object_created();
}

// The pin goes first: it stops its delivery and gives up its connection.
virtual_camera_direct_show_filter::~virtual_camera_direct_show_filter() {
  pin_.reset();
  clock_.reset();
  module_state::object_destroyed();
}

HRESULT STDMETHODCALLTYPE virtual_camera_direct_show_filter::GetClassID(CLSID *clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_VIRTUAL_CAM_FILTER;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_direct_show_filter::Stop() {
  pin_->stop();
  state_ = State_Stopped;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_direct_show_filter::Pause() {
  state_ = State_Paused;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_direct_show_filter::Run(REFERENCE_TIME) {
  pin_->start();
  state_ = State_Running;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_direct_show_filter::GetState(DWORD, FILTER_STATE *state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_direct_show_filter::SetSyncSource(IReferenceClock *clock) {
  clock_ = win_com::com_ptr<IReferenceClock>::copy(clock);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_direct_show_filter::GetSyncSource(IReferenceClock **clock) {
  if (!clock) return E_POINTER;
  *clock = win_com::com_ptr<IReferenceClock>(clock_).detach();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_direct_show_filter::EnumPins(IEnumPins **enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = new enum_pins(pin_.get(), 0);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_direct_show_filter::FindPin(const WCHAR *id, IPin **pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!id || !same_text(id, OUTPUT_PIN_NAME_W)) return VFW_E_NOT_FOUND;
  pin_->AddRef();
  *pin = pin_.get();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_direct_show_filter::QueryFilterInfo(FILTER_INFO *info) {
  if (!info) return E_POINTER;
  copy_name(info->achName, name_);
  info->pGraph = graph_;
  if (graph_) graph_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_direct_show_filter::JoinFilterGraph(IFilterGraph *graph, const WCHAR *name) {
  graph_ = graph;
  copy_name(name_, name ? name : VIRTUAL_CAMERA_DISPLAY_NAME_W);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE virtual_camera_direct_show_filter::QueryVendorInfo(WCHAR **vendor_info) {
  if (!vendor_info) return E_POINTER;
  auto *text = static_cast<WCHAR *>(CoTaskMemAlloc(20 * sizeof(WCHAR)));
  if (!text) return E_OUTOFMEMORY;
  std::memcpy(text, VIRTUAL_CAMERA_DISPLAY_NAME_W, sizeof(VIRTUAL_CAMERA_DISPLAY_NAME_W));
  *vendor_info = text;
  return S_OK;
}

void virtual_camera_direct_show_filter::push_frame(const std::vector<uint8_t> &frame, int width, int height) {
  pin_->push_frame(frame, width, height);
}

}  // namespace platform::vcam
