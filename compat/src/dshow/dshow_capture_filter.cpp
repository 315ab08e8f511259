// The capture filter of a device the device host serves: one output pin ("Capture") that offers
// the device's formats through its media types and IAMStreamConfig, reports the capture pin
// category, and, for cameras, the kernel-streaming topology of a USB video device (camera
// terminal, processing unit, extension units, chained to the capture pin). Pictures and sound
// do not flow through it: capture reads the device's source through FFmpeg.
#include <compat/com_object.h>
#include "dshow/dshow_capture_internal.h"

#include <dvdmedia.h>
#include <vidcap.h>

#include <cstring>
#include <mutex>

namespace compat::dshow {

namespace {

// Property-set answers of kernel-streaming objects.
constexpr HRESULT e_prop_set_unsupported = COMPAT_HR(0x80070492);
// Answers a property other than the pin category in Get and QuerySupported, and every Set, since
// the pin has nothing writable.
constexpr HRESULT e_prop_id_unsupported = COMPAT_HR(0x80070490);

// get_Category returns this one at index 0 and the next at index 1; get_NumCategories must agree
// with that pair.
DEFINE_GUID(KSCATEGORY_CAPTURE_local, 0x65e8773d, 0x8f56, 0x11d0, 0xa3, 0xb9, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96);
DEFINE_GUID(KSCATEGORY_VIDEO_local, 0x6994ad05, 0x93ef, 0x11d0, 0xa3, 0xcc, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96);
// This and the three definitions below are the node types node_type hands out, one for each
// topology_node_e value it handles.
DEFINE_GUID(KSNODETYPE_VIDEO_PROCESSING_local, 0xdff229e2, 0xf70f, 0x11d0, 0xb9, 0x17, 0x00, 0xa0, 0xc9, 0x22, 0x31,
            0x96);
DEFINE_GUID(KSNODETYPE_VIDEO_SELECTOR_local, 0xdff229e3, 0xf70f, 0x11d0, 0xb9, 0x17, 0x00, 0xa0, 0xc9, 0x22, 0x31,
            0x96);
DEFINE_GUID(KSNODETYPE_VIDEO_CAMERA_TERMINAL_local, 0xdff229e4, 0xf70f, 0x11d0, 0xb9, 0x17, 0x00, 0xa0, 0xc9, 0x22,
            0x31, 0x96);
DEFINE_GUID(KSNODETYPE_DEV_SPECIFIC_local, 0x941c7ac0, 0xc559, 0x11d0, 0x8a, 0x2b, 0x00, 0xa0, 0xc9, 0x25, 0x5a, 0xc1);

using compat::devhost::topology_node_e;

// Pin numbers used in get_ConnectionInfo: the signal leaves a node through pin 0 and enters the
// next through pin 1.
constexpr ULONG node_pin_out = 0;
constexpr ULONG node_pin_in = 1;

// Builds a media type the caller owns. The structure and its format block are two separate
// task-memory allocations, so the receiver frees pbFormat first and then the structure. Returns
// null when either allocation fails. The capabilities record in format.caps is not carried over;
// GetStreamCaps copies it separately.
AM_MEDIA_TYPE *task_media_type(const pin_format_s &format) {
  auto *type = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return nullptr;
  // Zeroing leaves pUnk null, and pbFormat null with cbFormat 0 when the format has no block, so
  // the receiver can test them before freeing.
  memset(type, 0, sizeof *type);
  type->majortype = format.majortype;
  type->subtype = format.subtype;
  type->bFixedSizeSamples = format.fixed_size;
  type->bTemporalCompression = format.temporal_compression;
  type->lSampleSize = format.sample_size;
  type->formattype = format.formattype;
  if (!format.format.empty()) {
    type->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(format.format.size()));
    if (!type->pbFormat) {
      // The structure is not yet handed out, so it has to be released here or it would leak.
      CoTaskMemFree(type);
      return nullptr;
    }
    memcpy(type->pbFormat, format.format.data(), format.format.size());
    type->cbFormat = static_cast<ULONG>(format.format.size());
  }
  return type;
}

// The picture size of a video format block, or nothing for other blocks.
bool video_size(const GUID &formattype, const BYTE *block, ULONG size, LONG &width, LONG &height) {
  // Stays null unless the block is of a known type and large enough for its whole header, which
  // keeps the reads below inside the caller's buffer.
  const BITMAPINFOHEADER *bitmap = nullptr;
  if (formattype == FORMAT_VideoInfo && size >= sizeof(VIDEOINFOHEADER))
    bitmap = &reinterpret_cast<const VIDEOINFOHEADER *>(block)->bmiHeader;
  else if (formattype == FORMAT_VideoInfo2 && size >= sizeof(VIDEOINFOHEADER2))
    bitmap = &reinterpret_cast<const VIDEOINFOHEADER2 *>(block)->bmiHeader;
  if (!bitmap) return false;
  width = bitmap->biWidth;
  // A negative height marks a top-down picture of the same size, so -480 and 480 both give 480.
  height = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
  return true;
}

// Decides whether an asked type names an offered one. Video is matched on picture size alone
// beyond the three GUIDs, so a caller may change the frame interval or bit rate and still match. A
// type without a format block never matches, which lets SetFormat read pbFormat after a match
// without testing it again.
bool same_format(const pin_format_s &offered, const AM_MEDIA_TYPE &asked) {
  if (offered.majortype != asked.majortype || offered.subtype != asked.subtype ||
      offered.formattype != asked.formattype || !asked.pbFormat)
    return false;
  // The first 16 bytes of a WAVEFORMATEX run from the format tag through the bits per sample; the
  // trailing cbSize is left out of the comparison. The size test comes first so that memcmp does
  // not read past the asked block.
  if (offered.majortype == MEDIATYPE_Audio)
    return asked.cbFormat >= offered.format.size() && memcmp(asked.pbFormat, offered.format.data(), 16) == 0;
  // Both sizes must be readable: an asked block too short for its header fails the match instead
  // of comparing as 0 by 0.
  LONG w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  return video_size(offered.formattype, offered.format.data(), static_cast<ULONG>(offered.format.size()), w1, h1) &&
         video_size(asked.formattype, asked.pbFormat, asked.cbFormat, w2, h2) && w1 == w2 && h1 == h2;
}

class capture_filter;

// Walks the pin's format list without copying it. position_ is the index of the next format to
// give and stays between 0 and the list size.
class media_type_enum final : public com::object<media_type_enum, IEnumMediaTypes, IID_IEnumMediaTypes> {
 public:
  media_type_enum(IUnknown *owner, const std::vector<pin_format_s> *formats, size_t position = 0)
      : owner_(owner), formats_(formats), position_(position) {
    // formats_ points into the pin, so this reference is what keeps the list alive while the
    // enumerator exists, even after the caller has dropped the pin and the filter.
    owner_->AddRef();
  }
  ~media_type_enum() { owner_->Release(); }

  // Hands out up to count types, each a fresh allocation the caller frees. With three formats and
  // position_ at 2, asking for two gives one type, sets fetched to 1, moves position_ to 3 and
  // returns S_FALSE.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched) override {
    if (!types) return E_POINTER;
    // Without fetched a caller asking for several could not tell how many entries were filled.
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG given = 0;
    while (given < count && position_ < formats_->size()) {
      AM_MEDIA_TYPE *type = task_media_type((*formats_)[position_]);
      // Running out of memory ends the batch early: types already given remain valid, position_
      // stays on the failed format, and the result is S_FALSE.
      if (!type) break;
      types[given++] = type;
      ++position_;
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  // Moving exactly to the end still succeeds; only going past it is clamped and reported. With
  // three formats, skipping 2 from position 1 gives S_OK, skipping 3 gives S_FALSE, and both leave
  // position_ at 3.
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    position_ += count;
    if (position_ > formats_->size()) {
      position_ = formats_->size();
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  // The copy starts at the current position, not at the beginning, and takes its own reference on
  // the owner.
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes **copy) override {
    if (!copy) return E_POINTER;
    *copy = new media_type_enum(owner_, formats_, position_);
    return S_OK;
  }

 private:
  IUnknown *owner_;
  const std::vector<pin_format_s> *formats_;
  size_t position_;
};

// Enumerates the filter's single pin: position_ is 0 before the pin has been given and 1
// afterwards. Its reference on the pin keeps the filter alive, because the two share one count.
class pin_enum final : public com::object<pin_enum, IEnumPins, IID_IEnumPins> {
 public:
  pin_enum(IPin *pin, size_t position = 0) : pin_(pin), position_(position) { pin_->AddRef(); }
  ~pin_enum() { pin_->Release(); }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin **pins, ULONG *fetched) override {
    if (!pins) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG given = 0;
    if (count > 0 && position_ == 0) {
      pins[given++] = pin_;
      // The caller receives its own reference and must release it, independently of the one the
      // enumerator holds.
      pin_->AddRef();
      position_ = 1;
    }
    if (fetched) *fetched = given;
    // Asking for two pins gives one and S_FALSE, as does asking again once the pin has been given.
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    if (count == 0) return S_OK;
    bool had = position_ == 0;
    position_ = 1;
    // Succeeds only when there was exactly as much to skip as asked. Skipping 2 from the start
    // returns S_FALSE but still moves to the end.
    return had && count == 1 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins **copy) override {
    if (!copy) return E_POINTER;
    *copy = new pin_enum(pin_, position_);
    return S_OK;
  }

 private:
  IPin *pin_;
  size_t position_;
};

// The output pin lives inside its filter and shares its reference count.
class capture_pin final
    : public com::part_of<capture_pin, com::face<IPin, IID_IPin>, com::face<IAMStreamConfig, IID_IAMStreamConfig>,
                          com::face<IKsPropertySet, IID_IKsPropertySet>> {
 public:
  // filter is the typed pointer QueryPinInfo reports and whole is the object that does the
  // reference counting. caps_size is the size of one capabilities record, which differs between
  // video and audio.
  capture_pin(capture_filter *filter, IUnknown *whole, std::vector<pin_format_s> formats, size_t caps_size)
      : part_of(whole), filter_(filter), formats_(std::move(formats)), caps_size_(caps_size) {}

  // IPin. The pin is never connected in a graph here.
  HRESULT STDMETHODCALLTYPE Connect(IPin *, const AM_MEDIA_TYPE *) override { return VFW_E_NO_ACCEPTABLE_TYPES; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin *, const AM_MEDIA_TYPE *) override {
    return VFW_E_INVALID_DIRECTION;
  }
  // S_FALSE is the interface's answer for a pin that was not connected, so it does not count as a
  // failure.
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin **pin) override {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE *type) override {
    if (!type) return E_POINTER;
    // Cleared even though the call fails, so that a caller who frees the type regardless finds no
    // stray format pointer.
    memset(type, 0, sizeof *type);
    return VFW_E_NOT_CONNECTED;
  }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO *info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION *direction) override {
    if (!direction) return E_POINTER;
    *direction = PINDIR_OUTPUT;
    return S_OK;
  }
  // Gives the string "0" in task memory the caller frees. FindPin accepts the same string, so a
  // saved id leads back to this pin.
  HRESULT STDMETHODCALLTYPE QueryId(WCHAR **id) override {
    if (!id) return E_POINTER;
    *id = static_cast<WCHAR *>(CoTaskMemAlloc(2 * sizeof(WCHAR)));
    if (!*id) return E_OUTOFMEMORY;
    (*id)[0] = u'0';
    (*id)[1] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE *type) override {
    if (!type) return E_POINTER;
    // Uses the same test as SetFormat, so a type accepted here can also be set.
    for (const pin_format_s &format : formats_)
      if (same_format(format, *type)) return S_OK;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes **enumerator) override {
    // The enumerator gets the address of formats_ and a reference on the pin; neither is useful
    // without the other.
    if (!enumerator) return E_POINTER;
    *enumerator = new media_type_enum(static_cast<IPin *>(this), &formats_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  // IAMStreamConfig: the chosen format is the first one until SetFormat picks another.
  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE *type) override {
    if (!type) return E_POINTER;
    for (const pin_format_s &format : formats_) {
      if (!same_format(format, *type)) continue;
      // formats_ is constant and can be searched without the lock; only the chosen format needs
      // it.
      std::lock_guard<std::mutex> guard(lock_);
      chosen_ = format;
      // The offered entry supplies the GUIDs and sample size, while the block comes from the
      // caller, so a frame interval the caller picked is what GetFormat later returns. Extra bytes
      // beyond the offered block's length are dropped.
      chosen_.format.assign(type->pbFormat, type->pbFormat + std::min<size_t>(type->cbFormat, format.format.size()));
      chosen_set_ = true;
      return S_OK;
    }
    return VFW_E_INVALIDMEDIATYPE;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE **type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    // Held while the chosen format is copied, so a concurrent SetFormat cannot replace its block
    // halfway through.
    std::lock_guard<std::mutex> guard(lock_);
    // front() on an empty list would be undefined, and a device whose formats were all skipped
    // does give an empty list.
    if (!chosen_set_ && formats_.empty()) return VFW_E_NO_TYPES;
    *type = task_media_type(chosen_set_ ? chosen_ : formats_.front());
    return *type ? S_OK : E_OUTOFMEMORY;
  }
  // Callers use size to allocate the buffer they pass to GetStreamCaps, so both must rely on
  // caps_size_.
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int *count, int *size) override {
    if (!count || !size) return E_POINTER;
    *count = static_cast<int>(formats_.size());
    *size = static_cast<int>(caps_size_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *caps) override {
    if (!type || !caps) return E_POINTER;
    *type = nullptr;
    // An index past the end is reported as S_FALSE, not as an error, so a caller may loop until
    // the answer is no longer S_OK. Since S_FALSE passes SUCCEEDED, the type is set to null
    // beforehand.
    if (index < 0 || static_cast<size_t>(index) >= formats_.size()) return S_FALSE;
    const pin_format_s &format = formats_[static_cast<size_t>(index)];
    *type = task_media_type(format);
    if (!*type) return E_OUTOFMEMORY;
    // Never writes more than the size announced by GetNumberOfCapabilities, whatever the record
    // holds.
    memcpy(caps, format.caps.data(), std::min(format.caps.size(), caps_size_));
    return S_OK;
  }

  // IKsPropertySet: the pin category, as a capture source reports it.
  HRESULT STDMETHODCALLTYPE Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return e_prop_id_unsupported; }
  HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size,
                                DWORD *returned) override {
    // The set is tested before the property, so a caller can tell an unknown set from an unknown
    // property in a known set.
    if (set != AMPROPSETID_Pin) return e_prop_set_unsupported;
    if (id != AMPROPERTY_PIN_CATEGORY) return e_prop_id_unsupported;
    if (!data) return E_POINTER;
    if (size < sizeof(GUID)) return E_UNEXPECTED;
    memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
    if (returned) *returned = sizeof(GUID);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD *support) override {
    if (set != AMPROPSETID_Pin) return e_prop_set_unsupported;
    if (id != AMPROPERTY_PIN_CATEGORY) return e_prop_id_unsupported;
    // Reading is the only access announced, which agrees with Set refusing everything.
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
  }

 private:
  // Not counted: the pin is a member of the filter, and a reference from it would keep the filter
  // alive forever.
  capture_filter *filter_;
  // Constant for the life of the pin, because enumerators keep its address and an index into it.
  const std::vector<pin_format_s> formats_;
  const size_t caps_size_;
  // Guards chosen_ and chosen_set_.
  std::mutex lock_;
  pin_format_s chosen_;
  bool chosen_set_ = false;
};

// Owns the pin and the topology, and records the state and graph it is told about. Since no
// samples flow, state changes take effect at once and start nothing.
class capture_filter final
    : public com::object_of<capture_filter, com::face<IBaseFilter, IID_IPersist, IID_IMediaFilter, IID_IBaseFilter>,
                            com::face<IKsTopologyInfo, IID_IKsTopologyInfo>> {
 public:
  capture_filter(std::u16string name, const CLSID &clsid, std::vector<pin_format_s> formats,
                 std::vector<topology_node_e> topology, size_t caps_size)
      : name_(std::move(name)),
        clsid_(clsid),
        topology_(std::move(topology)),
        pin_(this, static_cast<IBaseFilter *>(this), std::move(formats), caps_size) {}

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID *clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    state_ = State_Stopped;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Pause() override {
    state_ = State_Paused;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override {
    state_ = State_Running;
    return S_OK;
  }
  // The timeout is ignored because no transition is ever pending.
  HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE *state) override {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
  }
  // The clock is accepted but not kept, so GetSyncSource answers with null.
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock *) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock **clock) override {
    if (!clock) return E_POINTER;
    *clock = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **enumerator) override {
    if (!enumerator) return E_POINTER;
    *enumerator = new pin_enum(&pin_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindPin(const WCHAR *id, IPin **pin) override {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    // Both the id from QueryId and the pin's display name are accepted.
    if (std::u16string_view(id) != u"0" && std::u16string_view(id) != pin_name) return VFW_E_NOT_FOUND;
    *pin = &pin_;
    pin_.AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO *info) override {
    if (!info) return E_POINTER;
    memset(info, 0, sizeof *info);
    // The name given by the graph takes precedence; the device name serves until the filter joins
    // a graph, or when it joined without a name.
    std::u16string_view name = graph_name_.empty() ? std::u16string_view(name_) : std::u16string_view(graph_name_);
    // One element is kept back for the terminator, which the memset above has already written;
    // longer names are cut.
    size_t n = std::min(name.size(), static_cast<size_t>(MAX_FILTER_NAME - 1));
    memcpy(info->achName, name.data(), n * sizeof(WCHAR));
    info->pGraph = graph_;
    // The caller receives a counted pointer and releases it, although the filter's own pointer is
    // uncounted.
    if (graph_) graph_->AddRef();
    return S_OK;
  }
  // The graph holds the filter, so the filter keeps no reference back.
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, const WCHAR *name) override {
    graph_ = graph;
    // Leaving the graph, signalled by a null graph, also clears the name, so QueryFilterInfo
    // returns to the device name.
    graph_name_ = graph && name ? std::u16string(name) : std::u16string();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(WCHAR **) override { return E_NOTIMPL; }

  // IKsTopologyInfo: nodes in signal order; each node feeds the next, the last feeds the pin.
  HRESULT STDMETHODCALLTYPE get_NumCategories(DWORD *count) override {
    if (!count) return E_POINTER;
    *count = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Category(DWORD index, GUID *category) override {
    if (!category) return E_POINTER;
    if (index > 1) return E_INVALIDARG;
    *category = index == 0 ? KSCATEGORY_CAPTURE_local : KSCATEGORY_VIDEO_local;
    return S_OK;
  }
  // As many connections as nodes: each node has one outgoing link, and the last one's link goes to
  // the filter's pin.
  HRESULT STDMETHODCALLTYPE get_NumConnections(DWORD *count) override {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(topology_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ConnectionInfo(DWORD index, KSTOPOLOGY_CONNECTION *connection) override {
    if (!connection) return E_POINTER;
    if (index >= topology_.size()) return E_INVALIDARG;
    // With three nodes the links are 0 to 1, 1 to 2, and 2 to KSFILTER_NODE, the value that stands
    // for the filter itself.
    bool last = index + 1 == topology_.size();
    connection->FromNode = index;
    connection->FromNodePin = node_pin_out;
    connection->ToNode = last ? KSFILTER_NODE : index + 1;
    connection->ToNodePin = last ? 0 : node_pin_in;
    return S_OK;
  }
  // Can be called twice: first with a null buffer to learn the length, then with a buffer of that
  // many bytes.
  HRESULT STDMETHODCALLTYPE get_NodeName(DWORD node, WCHAR *buffer, DWORD size, DWORD *length) override {
    if (node >= topology_.size()) return E_INVALIDARG;
    std::u16string_view name = node_name(topology_[node]);
    // In bytes, terminator included: "Camera Terminal" has 15 characters and needs 16 times 2,
    // that is 32.
    DWORD needed = static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR));
    // Set before the buffer is checked, so a caller whose buffer was too small still learns the
    // size to retry with.
    if (length) *length = needed;
    if (!buffer) return length ? S_OK : E_POINTER;
    if (size < needed) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
    buffer[name.size()] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NumNodes(DWORD *count) override {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(topology_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NodeType(DWORD node, GUID *type) override {
    if (!type) return E_POINTER;
    if (node >= topology_.size()) return E_INVALIDARG;
    *type = node_type(topology_[node]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD node, REFIID, void **object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Nodes are only described and have no objects behind them; a valid index therefore differs
    // from an invalid one just in the error returned.
    return node >= topology_.size() ? E_INVALIDARG : E_NOINTERFACE;
  }

  static constexpr std::u16string_view pin_name = u"Capture";

 private:
  // Must handle the same values as node_type; one missing here would be reported with an empty
  // name.
  static std::u16string_view node_name(topology_node_e node) {
    switch (node) {
      case topology_node_e::camera_terminal: return u"Camera Terminal";
      case topology_node_e::processing_unit: return u"Processing Unit";
      case topology_node_e::extension_unit: return u"Extension Unit";
      case topology_node_e::selector_unit: return u"Selector Unit";
    }
    return u"";
  }
  static GUID node_type(topology_node_e node) {
    switch (node) {
      case topology_node_e::camera_terminal: return KSNODETYPE_VIDEO_CAMERA_TERMINAL_local;
      case topology_node_e::processing_unit: return KSNODETYPE_VIDEO_PROCESSING_local;
      case topology_node_e::extension_unit: return KSNODETYPE_DEV_SPECIFIC_local;
      case topology_node_e::selector_unit: return KSNODETYPE_VIDEO_SELECTOR_local;
    }
    return GUID{};
  }

  // A device without a topology offers none.
  bool withholds(REFIID iid) const override { return iid == IID_IKsTopologyInfo && topology_.empty(); }

  std::u16string name_;
  std::u16string graph_name_;
  CLSID clsid_;
  std::vector<topology_node_e> topology_;
  // Uncounted, and valid only between joining and leaving the graph.
  IFilterGraph *graph_ = nullptr;
  FILTER_STATE state_ = State_Stopped;
  capture_pin pin_;
};

// Defined after capture_filter because it calls AddRef on the filter and reads pin_name, which
// need the complete class.
HRESULT capture_pin::QueryPinInfo(PIN_INFO *info) {
  if (!info) return E_POINTER;
  memset(info, 0, sizeof *info);
  info->pFilter = filter_;
  // The caller releases pFilter, so it must be given a reference of its own.
  filter_->AddRef();
  info->dir = PINDIR_OUTPUT;
  // The terminator is not copied; the memset above supplies it.
  memcpy(info->achName, capture_filter::pin_name.data(), capture_filter::pin_name.size() * sizeof(WCHAR));
  return S_OK;
}

}  // namespace

// Builds the filter and returns the interface asked for. Asking for IKsTopologyInfo with an empty
// topology fails, since the filter withholds that interface.
HRESULT create_capture_filter(const std::u16string &name, const CLSID &clsid, std::vector<pin_format_s> formats,
                              std::vector<topology_node_e> topology, size_t caps_size, REFIID iid, void **object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  auto *filter = new capture_filter(name, clsid, std::move(formats), std::move(topology), caps_size);
  HRESULT hr = filter->QueryInterface(iid, object);
  // Drops the reference held since creation. On success the caller's interface is the only one
  // left; on failure this destroys the filter.
  filter->Release();
  return hr;
}

}  // namespace compat::dshow
