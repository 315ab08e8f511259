// Media Foundation's capture-device path: start-up, attribute stores, the enumeration of the
// cameras the device host serves, their activation as media sources and the kernel-streaming
// topology of a source, whose node instances carry property requests to the camera's controls.
#include "mf/mf_attributes.h"

#include <compat/camera_controls.h>
#include <compat/devhost.h>
#include <ksmedia.h>
#include <ksproxy.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <vidcap.h>

#include <atomic>

namespace {

using compat::devhost::topology_node_e;
namespace com = compat::com;
namespace mf = compat::mf;

const HRESULT not_connected = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
const HRESULT shut_down = static_cast<HRESULT>(0xC00D3E85u);  // MF_E_SHUTDOWN

std::atomic<int> startups{0};

class attribute_object final
    : public com::object_of<attribute_object, com::face<mf::attribute_store<IMFAttributes>, IID_IMFAttributes>> {};

// The camera's nodes in signal order: as the scenario lists them, else camera terminal,
// processing unit and one node per extension unit.
std::vector<topology_node_e> topology_of(const compat::devhost::camera_s &camera) {
  if (!camera.topology.empty()) return camera.topology;
  std::vector<topology_node_e> nodes{topology_node_e::camera_terminal, topology_node_e::processing_unit};
  for (size_t i = 0; i < camera.extension_units.size(); ++i) nodes.push_back(topology_node_e::extension_unit);
  return nodes;
}

// A node instance: property requests addressed to any node of the camera go to its controls
// (the request carries the node id), while the camera is the one the source was made for.
class node_control final : public com::object<node_control, IKsControl, IID_IKsControl> {
 public:
  node_control(std::string path, uint64_t attachment) : path_(std::move(path)), attachment_(attachment) {}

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
    uint64_t attachment = 0;
    auto controls = compat::camera::camera_controls_of(path_, &attachment);
    if (!controls || attachment != attachment_) return not_connected;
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
  std::string path_;
  uint64_t attachment_;
};

// A camera's media source: it carries no stream here; its topology leads to the controls.
class media_source final
    : public com::object_of<media_source, com::face<IMFMediaSource, IID_IMFMediaEventGenerator, IID_IMFMediaSource>,
                            com::face<IKsTopologyInfo, IID_IKsTopologyInfo>> {
 public:
  media_source(std::string path, std::vector<topology_node_e> nodes, uint64_t attachment)
      : path_(std::move(path)), nodes_(std::move(nodes)), attachment_(attachment) {}

  // IMFMediaEventGenerator
  HRESULT STDMETHODCALLTYPE GetEvent(DWORD, IMFMediaEvent **event) override {
    if (event) *event = nullptr;
    return stopped_ ? shut_down : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback *, IUnknown *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult *, IMFMediaEvent **event) override {
    if (event) *event = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType, REFGUID, HRESULT, const PROPVARIANT *) override {
    return stopped_ ? shut_down : S_OK;
  }
  // IMFMediaSource
  HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD *characteristics) override {
    if (!characteristics) return E_POINTER;
    if (stopped_) return shut_down;
    *characteristics = 0x1;  // MFMEDIASOURCE_IS_LIVE
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreatePresentationDescriptor(IMFPresentationDescriptor **descriptor) override {
    if (descriptor) *descriptor = nullptr;
    return stopped_ ? shut_down : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Start(IMFPresentationDescriptor *, const GUID *, const PROPVARIANT *) override {
    return stopped_ ? shut_down : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return stopped_ ? shut_down : S_OK; }
  HRESULT STDMETHODCALLTYPE Pause() override { return stopped_ ? shut_down : S_OK; }
  HRESULT STDMETHODCALLTYPE Shutdown() override {
    stopped_ = true;
    return S_OK;
  }
  // IKsTopologyInfo
  HRESULT STDMETHODCALLTYPE get_NumCategories(DWORD *count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Category(DWORD index, GUID *category) override {
    if (!category) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    *category = KSNODETYPE_DEV_SPECIFIC;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NumConnections(DWORD *count) override {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(nodes_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ConnectionInfo(DWORD index, KSTOPOLOGY_CONNECTION *connection) override {
    if (!connection) return E_POINTER;
    if (index >= nodes_.size()) return E_INVALIDARG;
    const bool last = index + 1 == nodes_.size();
    *connection = KSTOPOLOGY_CONNECTION{index, 1, last ? KSFILTER_NODE : index + 1, last ? 0u : 0u};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NodeName(DWORD node, WCHAR *buffer, DWORD size, DWORD *length) override {
    if (node >= nodes_.size()) return E_INVALIDARG;
    if (length) *length = 1;
    if (buffer && size) buffer[0] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NumNodes(DWORD *count) override {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(nodes_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NodeType(DWORD node, GUID *type) override {
    if (!type) return E_POINTER;
    if (node >= nodes_.size()) return E_INVALIDARG;
    *type = KSNODETYPE_DEV_SPECIFIC;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD node, REFIID iid, void **object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (stopped_) return shut_down;
    if (node >= nodes_.size()) return E_INVALIDARG;
    auto *control = new node_control(path_, attachment_);
    HRESULT hr = control->QueryInterface(iid, object);
    control->Release();
    return hr;
  }

 private:
  std::string path_;
  std::vector<topology_node_e> nodes_;
  uint64_t attachment_;
  std::atomic<bool> stopped_{false};
};

// One enumerated camera: its attributes, and the media source it activates.
class activation final
    : public com::object_of<activation,
                            com::face<mf::attribute_store<IMFActivate>, IID_IMFAttributes, IID_IMFActivate>> {
 public:
  explicit activation(const compat::devhost::camera_s &camera) : camera_(camera) {
    SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    SetString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME,
              reinterpret_cast<LPCWSTR>(compat::widen(camera.name.c_str()).c_str()));
    SetString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK,
              reinterpret_cast<LPCWSTR>(compat::widen(camera.path.c_str()).c_str()));
  }
  ~activation() {
    if (source_) source_->Release();
  }

  HRESULT STDMETHODCALLTYPE ActivateObject(REFIID iid, void **object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!source_) {
      uint64_t attachment = 0;
      if (!compat::camera::camera_controls_of(camera_.path, &attachment)) return not_connected;
      source_ = new media_source(camera_.path, topology_of(camera_), attachment);
    }
    return source_->QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE ShutdownObject() override {
    if (source_) {
      source_->Shutdown();
      source_->Release();
      source_ = nullptr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DetachObject() override {
    if (source_) source_->Release();
    source_ = nullptr;
    return S_OK;
  }

 private:
  compat::devhost::camera_s camera_;
  media_source *source_ = nullptr;
};

// A source reader holds its source; the suite reads no samples through it.
class source_reader final : public com::object<source_reader, IMFSourceReader, IID_IMFSourceReader> {
 public:
  explicit source_reader(IMFMediaSource *source) : source_(source) { source_->AddRef(); }
  ~source_reader() { source_->Release(); }

  HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD, BOOL *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD, DWORD, IMFMediaType **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD, IMFMediaType **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD, DWORD *, IMFMediaType *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID, REFPROPVARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadSample(DWORD, DWORD, DWORD *, DWORD *, LONGLONG *, IMFSample **) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, LPVOID *object) override {
    if (object) *object = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD, REFGUID, PROPVARIANT *) override { return E_NOTIMPL; }

 private:
  IMFMediaSource *source_;
};

}  // namespace

extern "C" HRESULT WINAPI MFStartup(ULONG version, DWORD) {
  if (version != MF_VERSION) return static_cast<HRESULT>(0xC00D36E3u);  // MF_E_BAD_STARTUP_VERSION
  ++startups;
  return S_OK;
}

extern "C" HRESULT WINAPI MFShutdown(void) {
  if (startups > 0) --startups;
  return S_OK;
}

extern "C" HRESULT WINAPI MFCreateAttributes(IMFAttributes **out, UINT32) {
  if (!out) return E_POINTER;
  *out = new attribute_object();
  return S_OK;
}

extern "C" HRESULT WINAPI MFEnumDeviceSources(IMFAttributes *attributes, IMFActivate ***devices, UINT32 *count) {
  if (!attributes || !devices || !count) return E_POINTER;
  *devices = nullptr;
  *count = 0;
  GUID type{};
  if (FAILED(attributes->GetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, &type))) return E_INVALIDARG;
  // Only video capture sources are served; sound sources are listed by nobody here.
  if (!IsEqualGUID(type, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID)) return S_OK;
  std::vector<compat::devhost::camera_s> cameras;
  if (auto state = compat::devhost::read_state()) cameras = state->cameras;
  if (cameras.empty()) return S_OK;
  auto **array = static_cast<IMFActivate **>(CoTaskMemAlloc(cameras.size() * sizeof(IMFActivate *)));
  if (!array) return E_OUTOFMEMORY;
  for (size_t i = 0; i < cameras.size(); ++i) array[i] = new activation(cameras[i]);
  *devices = array;
  *count = static_cast<UINT32>(cameras.size());
  return S_OK;
}

extern "C" HRESULT WINAPI MFCreateSourceReaderFromMediaSource(IMFMediaSource *source, IMFAttributes *,
                                                              IMFSourceReader **reader) {
  if (!source || !reader) return E_POINTER;
  *reader = new source_reader(source);
  return S_OK;
}
