/*
 * Wraps one controller and the GUID of its unit, turning HRESULTs into plain success or failure.
 * bind() must succeed before read() or write() will reach the device.
 */
#include "platform/windows/controls/win_xu_transport.h"

namespace win_dshow {

win_xu_transport::~win_xu_transport() = default;

bool win_xu_transport::bind(IBaseFilter *filter, const platform::xu_unit_s &unit) {
  // The old binding is dropped first, so a failed rebind leaves the transport unbound instead of
  // on the earlier unit.
  controller_.reset();
  bound_ = false;
  if (!filter) return false;
  auto controller = std::make_unique<uvc_xu_controller>();
  if (FAILED(controller->init(filter))) return false;
  controller_ = std::move(controller);
  guid_ = unit.guid;
  // If this fails the controller is kept, but `bound_` stays false and blocks reads and writes.
  bound_ = SUCCEEDED(controller_->bind_unit(unit));
  return bound_;
}

bool win_xu_transport::is_bound() const {
  return bound_ && controller_ && controller_->is_initialised() && controller_->has_ks_control();
}

bool win_xu_transport::read(std::uint8_t selector, QByteArray &out) {
  if (!is_bound()) return false;
  return SUCCEEDED(controller_->GetXUProperty(guid_, selector, out));
}

bool win_xu_transport::write(std::uint8_t selector, const QByteArray &data) {
  if (!is_bound() || data.isEmpty()) return false;
  return SUCCEEDED(controller_->SetXUProperty(guid_, selector, data));
}

}  // namespace win_dshow
