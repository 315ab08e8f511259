// The host's side of control requests: decodes one, asks the camera's controls, encodes the
// answer. Sizes come from the peer, so every field is checked before it is used.
#include "dshow/camera_control_wire.h"

#include <winerror.h>

#include <cstring>
#include <vector>

namespace compat::camera {

namespace wire {

void put_u32(std::string &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

bool get_u32(const std::string &in, size_t &at, uint32_t &value) {
  if (in.size() < at + 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  at += 4;
  return true;
}

}  // namespace wire

namespace {

// No control payload of a camera comes near this; larger requests are refused, not allocated.
constexpr uint32_t max_ks_data = 64u * 1024u;

constexpr uint32_t invalid_request = static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));

}  // namespace

uint32_t serve_controls_request(controls_i &controls, const std::string &payload, std::string &reply) {
  reply.clear();
  if (payload.empty()) return invalid_request;
  const auto op = static_cast<uint8_t>(payload[0]);
  size_t at = 1;
  if (op == wire::op_range || op == wire::op_get || op == wire::op_set) {
    if (payload.size() < 2) return invalid_request;
    const auto set = static_cast<control_set_e>(static_cast<uint8_t>(payload[1]));
    at = 2;
    uint32_t property = 0;
    if (!wire::get_u32(payload, at, property)) return invalid_request;
    if (op == wire::op_range) {
      control_range_s range;
      HRESULT hr = controls.range(set, static_cast<LONG>(property), range);
      if (SUCCEEDED(hr))
        for (LONG v : {range.min, range.max, range.step, range.default_value, range.caps})
          wire::put_u32(reply, static_cast<uint32_t>(v));
      return static_cast<uint32_t>(hr);
    }
    if (op == wire::op_get) {
      LONG value = 0, flags = 0;
      HRESULT hr = controls.get(set, static_cast<LONG>(property), value, flags);
      if (SUCCEEDED(hr)) {
        wire::put_u32(reply, static_cast<uint32_t>(value));
        wire::put_u32(reply, static_cast<uint32_t>(flags));
      }
      return static_cast<uint32_t>(hr);
    }
    uint32_t value = 0, flags = 0;
    if (!wire::get_u32(payload, at, value) || !wire::get_u32(payload, at, flags)) return invalid_request;
    return static_cast<uint32_t>(
        controls.set(set, static_cast<LONG>(property), static_cast<LONG>(value), static_cast<LONG>(flags)));
  }
  if (op != wire::op_ks) return invalid_request;
  KSP_NODE request;
  if (payload.size() < at + sizeof request) return invalid_request;
  memcpy(&request, payload.data() + at, sizeof request);
  at += sizeof request;
  uint32_t size = 0;
  if (!wire::get_u32(payload, at, size) || size > max_ks_data) return invalid_request;
  const bool sends = (request.Property.Flags & KSPROPERTY_TYPE_SET) != 0;
  std::vector<unsigned char> data(size);
  if (sends) {
    if (payload.size() != at + size) return invalid_request;
    if (size) memcpy(data.data(), payload.data() + at, size);
  }
  ULONG returned = 0;
  HRESULT hr = controls.ks_property(request, size ? data.data() : nullptr, size, returned);
  wire::put_u32(reply, returned);
  // The whole buffer goes back: a driver may fill more than the count it reports.
  if (!sends && SUCCEEDED(hr)) reply.append(reinterpret_cast<const char *>(data.data()), size);
  return static_cast<uint32_t>(hr);
}

}  // namespace compat::camera
