/*
 * Plays a camera behind the kernel-streaming interface: standard UVC controls go to one state
 * object, extension-unit requests to the unit found by node and property set. An extension request
 * passes from ks_property through serve_property, which holds the lock, finds the unit and keeps
 * the log, to unit_request, which applies injected faults and answers. One lock guards the state,
 * and the private helpers rely on their caller holding it. A restart asked for by an update
 * command is only noted under the lock and carried out after its release.
 */
#include "camera_model.h"

#include <winerror.h>

#include <algorithm>
#include <cstring>

namespace sim_camera {

namespace {

// Takes the request type out of the flags, so that the topology bit, which must also be set, does
// not disturb the comparisons.
constexpr ULONG type_mask = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT;
// What the kernel-streaming proxy answers for a property set or id the node does not have.
const HRESULT set_not_found = HRESULT_FROM_WIN32(1170L /* ERROR_SET_NOT_FOUND */);
const HRESULT property_not_found = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
// A stalled control request.
const HRESULT stalled = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
const HRESULT gone = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
// Plain units declare this payload length for each of their controls.
constexpr ULONG plain_control_length = 8;

}  // namespace

// Pairs each declared extension unit with a node id. Without a topology the ids count up from 2,
// so the first unit is node 2 and the second node 3; with one, the n-th unit gets the position of
// the n-th extension-unit entry. Declared units beyond the available nodes are dropped.
camera_model::camera_model(const compat::devhost::camera_s &camera, const GUID &vendor_guid, bool ptz)
    : uvc_(uvc_control_state::standard(ptz)) {
  std::vector<ULONG> unit_nodes;
  if (camera.topology.empty()) {
    for (size_t i = 0; i < camera.extension_units.size(); ++i) unit_nodes.push_back(static_cast<ULONG>(2 + i));
  } else {
    for (size_t node = 0; node < camera.topology.size(); ++node)
      if (camera.topology[node] == compat::devhost::topology_node_e::extension_unit)
        unit_nodes.push_back(static_cast<ULONG>(node));
  }
  for (size_t i = 0; i < camera.extension_units.size() && i < unit_nodes.size(); ++i) {
    const auto &declared = camera.extension_units[i];
    xu_unit_model_s unit;
    unit.guid = declared.guid;
    unit.node_id = unit_nodes[i];
    unit.num_controls = declared.num_controls;
    unit.controls = declared.controls;
    unit.vendor = declared.guid == vendor_guid;
    unit.update = declared.guid == update_unit_guid;
    units_.push_back(std::move(unit));
  }
}

HRESULT camera_model::range(compat::camera::control_set_e set, LONG property, compat::camera::control_range_s &r) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!connected_) return gone;
  return uvc_.range(set, property, r);
}

HRESULT camera_model::get(compat::camera::control_set_e set, LONG property, LONG &value, LONG &flags) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!connected_) return gone;
  return uvc_.get(set, property, value, flags);
}

HRESULT camera_model::set(compat::camera::control_set_e set, LONG property, LONG value, LONG flags) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!connected_) return gone;
  // Counts the attempt before its outcome is known, so a refused value counts too, while a call to
  // a disconnected camera does not.
  ++uvc_set_calls_;
  return uvc_.set(set, property, value, flags);
}

// Decides by the kind of unit: the update unit has one selector, the vendor unit those with a
// known length, and a plain unit those whose bit is set in its declared bitmap. The update test
// comes first, here and in length_of.
bool camera_model::has_selector(const xu_unit_model_s &unit, int selector) const {
  if (unit.update) return selector == update_selector;
  if (unit.vendor) return vendor_protocol::control_length(selector) != 0;
  if (selector < 1 || selector > unit.num_controls) return false;
  // Selectors count from 1 and bits from 0: selector 10 is bit 9, which is bit 1 of byte 1. A
  // bitmap too short for the bit means the control is absent.
  const size_t bit = static_cast<size_t>(selector - 1);
  return bit / 8 < unit.controls.size() && (unit.controls[bit / 8] >> (bit % 8) & 1u);
}

ULONG camera_model::length_of(const xu_unit_model_s &unit, int selector) const {
  if (unit.update) return update_control_length;
  return unit.vendor ? vendor_protocol::control_length(selector) : plain_control_length;
}

// Answers the request, then runs the restart handler if an update command was accepted. The result
// was fixed beforehand, so the caller still gets success for the command that takes the camera
// away.
HRESULT camera_model::ks_property(const KSP_NODE &request, void *data, ULONG data_size, ULONG &returned) {
  const HRESULT hr = serve_property(request, data, data_size, returned);
  std::function<void()> restart;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The handler is copied so it can run without the lock; one that calls set_connected would
    // otherwise block on it. The request is cleared even if no handler is set, so it does not fire
    // for a handler set later.
    if (restart_requested_) restart = restart_handler_;
    restart_requested_ = false;
  }
  // The camera has taken the control; now it leaves the bus.
  if (restart) restart();
  return hr;
}

HRESULT camera_model::serve_property(const KSP_NODE &request, void *data, ULONG data_size, ULONG &returned) {
  std::lock_guard<std::mutex> guard(lock_);
  returned = 0;
  if (!connected_) return gone;
  if (!(request.Property.Flags & KSPROPERTY_TYPE_TOPOLOGY)) return set_not_found;
  auto unit = std::find_if(units_.begin(), units_.end(), [&](const xu_unit_model_s &u) {
    // Both the node and the property set must match; the right GUID sent to the wrong node is
    // answered as an unknown set.
    return u.node_id == request.NodeId && u.guid == request.Property.Set;
  });
  if (unit == units_.end()) return set_not_found;
  const ULONG type = request.Property.Flags & type_mask;
  // Only real transfers are logged. Size probes and support queries are left out, as are requests
  // that found no unit, but transfers that fail inside the unit are kept with their result.
  const bool logged = (type == KSPROPERTY_TYPE_GET || type == KSPROPERTY_TYPE_SET) && data_size != 0;
  HRESULT hr = unit_request(*unit, request, data, data_size, returned);
  if (logged) {
    xu_request_s entry;
    entry.flags = request.Property.Flags;
    entry.set = request.Property.Set;
    entry.selector = request.Property.Id;
    entry.node = request.NodeId;
    entry.size = data_size;
    if (type == KSPROPERTY_TYPE_SET && data)
      entry.sent.assign(static_cast<const std::uint8_t *>(data), static_cast<const std::uint8_t *>(data) + data_size);
    entry.result = hr;
    requests_.push_back(std::move(entry));
  }
  return hr;
}

HRESULT camera_model::unit_request(xu_unit_model_s &unit, const KSP_NODE &request, void *data, ULONG data_size,
                                   ULONG &returned) {
  const int selector = static_cast<int>(request.Property.Id);
  if (!has_selector(unit, selector)) return property_not_found;
  const selector_fault_s none;
  auto found = faults_.find(selector);
  // Refers to the stored fault or to the empty one above, which has to live as long as the
  // reference. Faults are keyed by selector alone, so one applies to that selector on whichever
  // unit is addressed.
  const selector_fault_s &fault = found == faults_.end() ? none : found->second;
  const ULONG type = request.Property.Flags & type_mask;

  if (type == KSPROPERTY_TYPE_BASICSUPPORT) {
    // An empty buffer is a question about size and gets ERROR_MORE_DATA; one of 1 to 3 bytes is a
    // mistake and gets ERROR_INSUFFICIENT_BUFFER. Both report the 4 bytes needed.
    if (data_size < sizeof(ULONG)) {
      returned = sizeof(ULONG);
      return HRESULT_FROM_WIN32(data_size ? ERROR_INSUFFICIENT_BUFFER : ERROR_MORE_DATA);
    }
    const ULONG mask = fault.access_mask.value_or(KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
    std::memcpy(data, &mask, sizeof mask);
    returned = sizeof mask;
    return S_OK;
  }
  if (type != KSPROPERTY_TYPE_GET && type != KSPROPERTY_TYPE_SET) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);

  const ULONG length = length_of(unit, selector);
  if (data_size == 0) {  // the caller asks how much room the control needs
    // An injected failure wins over an injected success. The success leaves the returned size at
    // 0, as serve_property set it, so the caller learns no length.
    if (fault.fail_probe) return *fault.fail_probe;
    if (fault.probe_succeeds) return S_OK;
    returned = length;
    return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
  }
  if (type == KSPROPERTY_TYPE_SET) {
    // Checked before the sizes and the payload, so an injected failure leaves the control's state
    // as it was.
    if (fault.fail_set) return *fault.fail_set;
    if (data_size < length) {
      returned = length;
      return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    // A control transfer carries exactly the control's length.
    if (data_size > length) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
    std::vector<std::uint8_t> payload(static_cast<const std::uint8_t *>(data),
                                      static_cast<const std::uint8_t *>(data) + data_size);
    if (unit.update) {
      // Only a valid update command raises the restart request, which ks_property picks up once
      // the lock is free. The payload itself is not stored.
      if (!is_update_command(selector, payload)) return stalled;
      restart_requested_ = true;
    } else if (unit.vendor) {
      if (!protocol_.command(selector, payload)) return stalled;
    } else {
      // Plain units simply remember the last payload for each selector, and a later get returns
      // it.
      unit.stored[selector] = std::move(payload);
    }
    returned = data_size;
    return S_OK;
  }
  if (fault.fail_get) return *fault.fail_get;
  if (data_size < length) {
    returned = length;
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  }
  std::vector<std::uint8_t> reply;
  if (unit.vendor) {
    // A selector for which the protocol has no reply gives an empty one, which the resize below
    // turns into zeros. A plain control never set and the update control read as zeros in the same
    // way.
    reply = protocol_.reply(selector).value_or(std::vector<std::uint8_t>{});
  } else {
    auto stored = unit.stored.find(selector);
    if (stored != unit.stored.end()) reply = stored->second;
  }
  if (fault.wrong_reply) reply = *fault.wrong_reply;
  // Cuts or pads to the declared length, so the copy stays inside both buffers even when an
  // injected reply has another size: 3 bytes for an 8-byte control are followed by 5 zeros.
  reply.resize(length, 0);
  std::memcpy(data, reply.data(), length);
  // An injected count changes only what is reported; the bytes copied remain the control's full
  // length.
  returned = fault.reported_count.value_or(length);
  return S_OK;
}

void camera_model::set_connected(bool connected) {
  std::lock_guard<std::mutex> guard(lock_);
  connected_ = connected;
}

void camera_model::set_restart_handler(std::function<void()> handler) {
  std::lock_guard<std::mutex> guard(lock_);
  restart_handler_ = std::move(handler);
}

void camera_model::set_fault(int selector, const selector_fault_s &fault) {
  std::lock_guard<std::mutex> guard(lock_);
  // Replaces the selector's earlier fault as a whole; settings of the two are not merged. The
  // fault stays until it is replaced or the faults are cleared.
  faults_[selector] = fault;
}

void camera_model::clear_faults() {
  std::lock_guard<std::mutex> guard(lock_);
  faults_.clear();
}

void camera_model::set_reply_style(reply_style_e style, bool ai_as_text) {
  std::lock_guard<std::mutex> guard(lock_);
  protocol_.style = style;
  protocol_.ai_reply_as_text = ai_as_text;
}

void camera_model::define_uvc(compat::camera::control_set_e set, LONG property,
                              const compat::camera::control_range_s &r, LONG flags) {
  std::lock_guard<std::mutex> guard(lock_);
  uvc_.define(set, property, r, flags);
}

void camera_model::remove_uvc(compat::camera::control_set_e set, LONG property) {
  std::lock_guard<std::mutex> guard(lock_);
  uvc_.remove(set, property);
}

vendor_state_s camera_model::vendor_state() const {
  std::lock_guard<std::mutex> guard(lock_);
  return protocol_.state;
}

std::optional<uvc_control_s> camera_model::uvc(compat::camera::control_set_e set, LONG property) const {
  std::lock_guard<std::mutex> guard(lock_);
  const uvc_control_s *control = uvc_.find(set, property);
  if (!control) return std::nullopt;
  // Returns a copy, because the pointer from find refers to state that may change once the lock is
  // released.
  return *control;
}

std::vector<xu_request_s> camera_model::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  // The log is copied under the lock, so the caller can walk it while further requests arrive. It
  // grows for the life of the model, as no method empties it.
  return requests_;
}

int camera_model::uvc_set_calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return uvc_set_calls_;
}

std::vector<xu_unit_model_s> camera_model::units() const {
  std::lock_guard<std::mutex> guard(lock_);
  return units_;
}

}  // namespace sim_camera
