/*
 * Holds a filter's IKsControl and the node number and GUID of one extension unit, and sends
 * property requests to that node. The order is init(), then bind_unit(), then the property calls,
 * which refuse to run without both. Reads ask for the control's length first and then fetch that
 * many bytes; writes from a QByteArray ask for it too and fit the data to it.
 */
#include "platform/windows/controls/win_xu_transport_controller.h"

#include <QDebug>

#include <utility>

#include "hal/guid_util.h"
#include "platform/usb/xu_unit_probe.h"
#include "hal/xu/xu_payload.h"
#include "platform/windows/controls/win_xu_transport_ks_request.h"

namespace win_dshow {

namespace {

const HRESULT more_data = HRESULT_FROM_WIN32(ERROR_MORE_DATA);                      // 0x800700EA
const HRESULT insufficient_buffer = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);  // 0x8007007A
const HRESULT not_found = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);                      // 0x80070490

int id_of(std::uint8_t selector) { return static_cast<int>(selector); }

}  // namespace

uvc_xu_controller::~uvc_xu_controller() { release(); }

// Leaves the node, GUID and `bound_` as they are; init() resets those itself right after calling
// this.
void uvc_xu_controller::release() {
  ks_control_.reset();
  filter_.reset();
  initialised_ = false;
}

// The property calls take a GUID although only one unit is bound. This check refuses a GUID of
// another unit, which would otherwise be sent to the wrong node.
bool uvc_xu_controller::addresses(const GUID &guid) const { return IsEqualGUID(guid, guid_) != 0; }

HRESULT uvc_xu_controller::init(IBaseFilter *filter) {
  // State is cleared before the argument is tested, so a failed init() never leaves an earlier
  // filter or binding in use.
  release();
  node_id_ = -1;
  guid_ = GUID{};
  bound_ = false;
  if (!filter) return E_INVALIDARG;
  win_com::com_ptr<IKsControl> control;
  HRESULT hr = filter->QueryInterface(IID_IKsControl, control.put_void());
  if (FAILED(hr)) (void)control.detach();  // a failed query leaves nothing to release
  if (FAILED(hr) || !control) {
    // A success code with a null pointer becomes a failure, because callers test the HRESULT
    // alone.
    if (SUCCEEDED(hr)) hr = E_NOINTERFACE;
    qWarning() << "uvc_xu_controller: Failed to query IKsControl:" << format_hresult(hr);
    return hr;
  }
  filter_ = win_com::com_ptr<IBaseFilter>::copy(filter);
  ks_control_ = std::move(control);
  initialised_ = true;
  return S_OK;
}

HRESULT uvc_xu_controller::bind_unit(const platform::xu_unit_s &unit) {
  if (!initialised_) return E_UNEXPECTED;
  // A node the unit already carries is taken while it still answers; otherwise nodes 0 to 63
  // are searched.
  const std::int32_t node = platform::xu_node_for_binding(unit, basic_support_query_of(ks_control_.get()));
  // A failed search also discards any earlier binding, so later property calls are refused until a
  // new bind succeeds.
  if (node < 0) {
    const HRESULT hr = not_found;
    qWarning() << "uvc_xu_controller: Failed to find Extension Unit node for GUID" << hal::guid_to_text(unit.guid)
               << "HR:" << format_hresult(hr);
    bound_ = false;
    node_id_ = -1;
    guid_ = GUID{};
    return hr;
  }
  node_id_ = node;
  guid_ = unit.guid;
  bound_ = true;
  qDebug() << "uvc_xu_controller: Bound Extension Unit node ID:" << node_id_;
  return S_OK;
}

// Learns a control's length by sending the request with no buffer. The driver is expected to
// refuse it and report the size it needs: for a control of 60 bytes it answers 0x800700EA with a
// count of 60, which becomes a length of 60 and S_OK here. `flags` selects whether the read or the
// write request is asked.
HRESULT uvc_xu_controller::ProbeXUPropertyLength(const GUID &guid, std::uint8_t selector, ULONG flags, ULONG *length) {
  if (!initialised_ || !bound_ || !addresses(guid) || !length) return E_INVALIDARG;
  if (!ks_control_) return E_UNEXPECTED;
  *length = 0;
  ULONG returned = 0;
  HRESULT hr =
      ks_node_request(ks_control_.get(), guid, selector, flags, static_cast<ULONG>(node_id_), nullptr, 0, &returned);
  // Either refusal counts as an answer if it comes with a size. With a count of zero the code
  // falls through and is returned as the failure.
  if ((hr == more_data || hr == insufficient_buffer) && returned != 0) {
    *length = returned;
    return S_OK;
  }
  // A driver that accepts a request without a buffer told nothing about the length.
  if (SUCCEEDED(hr)) return E_FAIL;
  qWarning() << "uvc_xu_controller: ProbeXUPropertyLength failed for ID" << id_of(selector)
             << "HR:" << format_hresult(hr);
  return hr;
}

HRESULT uvc_xu_controller::GetXUProperty(const GUID &guid, std::uint8_t selector, QByteArray &out) {
  if (!initialised_ || !bound_ || !ks_control_ || !addresses(guid)) return E_UNEXPECTED;
  // Cleared before the first request, so `out` is empty on failures from here on; the state check
  // above returns with it unchanged.
  out.clear();
  ULONG length = 0;
  HRESULT hr = ProbeXUPropertyLength(guid, selector, ks_get_topology, &length);
  if (FAILED(hr)) return hr;
  // Zero-filled at the probed length, so bytes the driver does not write read as zero.
  out = QByteArray(static_cast<qsizetype>(length), '\0');
  ULONG returned = 0;
  hr = ks_node_request(ks_control_.get(), guid, selector, ks_get_topology, static_cast<ULONG>(node_id_), out.data(),
                       length, &returned);
  if (FAILED(hr)) {
    qWarning() << "uvc_xu_controller: GetXUProperty failed for ID" << id_of(selector) << "HR:" << format_hresult(hr);
    out.clear();
    return hr;
  }
  // The payload is the control's whole length, whatever count the driver reports.
  return hr;
}

// Reads into the caller's memory, which must hold the whole control. With a control of 60 bytes, a
// buffer of 64 gets 60 bytes and the last four are untouched, while a buffer of 32 is refused
// before any data is requested.
HRESULT uvc_xu_controller::GetXUProperty(const GUID &guid, std::uint8_t selector, void *buffer, ULONG size,
                                         ULONG *returned) {
  if (!initialised_ || !bound_ || !ks_control_ || !addresses(guid)) return E_UNEXPECTED;
  if (!buffer || size == 0) return E_INVALIDARG;
  if (returned) *returned = 0;
  ULONG length = 0;
  HRESULT hr = ProbeXUPropertyLength(guid, selector, ks_get_topology, &length);
  if (FAILED(hr)) return hr;
  if (size < length) {
    qWarning() << "uvc_xu_controller: GetXUProperty buffer too small for ID" << id_of(selector) << "need" << length
               << "bytes, got" << size;
    return insufficient_buffer;
  }
  ULONG count = 0;
  hr = ks_node_request(ks_control_.get(), guid, selector, ks_get_topology, static_cast<ULONG>(node_id_), buffer, length,
                       &count);
  if (FAILED(hr)) {
    qWarning() << "uvc_xu_controller: GetXUProperty failed for ID" << id_of(selector) << "HR:" << format_hresult(hr);
    return hr;
  }
  // Reports the probed length, not the driver's own count, to agree with the QByteArray overload.
  if (returned) *returned = length;
  return hr;
}

// Fits the data to the control before sending. It does not check the binding itself: on an unbound
// controller both probes fail and the overload called at the end returns E_UNEXPECTED.
HRESULT uvc_xu_controller::SetXUProperty(const GUID &guid, std::uint8_t selector, const QByteArray &data) {
  if (data.isEmpty()) return E_INVALIDARG;
  ULONG length = 0;
  std::optional<std::uint32_t> control_length;
  // The read request is tried first and the write request only if that fails, so a control that
  // cannot be read can still give its length.
  if (SUCCEEDED(ProbeXUPropertyLength(guid, selector, ks_get_topology, &length)) ||
      SUCCEEDED(ProbeXUPropertyLength(guid, selector, ks_set_topology, &length))) {
    control_length = length;
  }
  // The camera takes exactly the control's length: zero bytes pad a short command, a long one
  // is cut with a warning. Without a known length the data goes out as it is.
  const QByteArray payload = hal::xu::fit_payload(selector, data, control_length);
  return SetXUProperty(guid, selector, payload.constData(), static_cast<ULONG>(payload.size()));
}

// Sends the bytes exactly as given, with no probe, padding or cutting, so a direct caller must
// supply the right length.
HRESULT uvc_xu_controller::SetXUProperty(const GUID &guid, std::uint8_t selector, const void *buffer, ULONG length) {
  if (!initialised_ || !bound_ || !ks_control_ || !addresses(guid)) return E_UNEXPECTED;
  if (!buffer || length == 0) return E_INVALIDARG;
  ULONG returned = 0;
  // The request's data is input only; the interface takes it through a non-const pointer.
  HRESULT hr = ks_node_request(ks_control_.get(), guid, selector, ks_set_topology, static_cast<ULONG>(node_id_),
                               const_cast<void *>(buffer), length, &returned);
  if (FAILED(hr)) {
    qWarning() << "uvc_xu_controller: SetXUProperty failed for ID" << id_of(selector) << "HR:" << format_hresult(hr)
               << "bytesReturned:" << returned;
  } else {
    qDebug() << "uvc_xu_controller: SetXUProperty OK for ID" << id_of(selector) << "sent" << length << "bytes";
  }
  return hr;
}

// The mask is written only on success; on failure the caller's variable keeps its old value.
HRESULT uvc_xu_controller::QueryXUSupport(const GUID &guid, std::uint8_t selector, ULONG *mask) {
  if (!initialised_ || !bound_ || !addresses(guid) || !mask) return E_INVALIDARG;
  HRESULT hr = E_INVALIDARG;
  ULONG answer = 0;
  if (ks_control_) {
    ULONG returned = 0;
    hr = ks_node_request(ks_control_.get(), guid, selector, ks_basic_support_topology, static_cast<ULONG>(node_id_),
                         &answer, sizeof answer, &returned);
  }
  if (FAILED(hr)) {
    qWarning() << "uvc_xu_controller: QueryXUSupport failed for ID" << id_of(selector) << "HR:" << format_hresult(hr);
    return hr;
  }
  *mask = answer;
  // The log text names only GET and SET, while the caller receives the full mask.
  QString access;
  if (answer & KSPROPERTY_SUPPORT_GET) access += QStringLiteral("GET ");
  if (answer & KSPROPERTY_SUPPORT_SET) access += QStringLiteral("SET");
  qDebug().noquote() << "uvc_xu_controller: XU Support for ID" << id_of(selector) << ":" << access;
  return hr;
}

}  // namespace win_dshow
