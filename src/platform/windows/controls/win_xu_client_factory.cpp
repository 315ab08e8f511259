/*
 * Builds the client in steps that each need the one before: filter, unit list, model profile, unit
 * choice, transport binding, capabilities. A step that fails logs its own warning and returns
 * null, so a client that comes back has a bound transport and at least one capability.
 */
#include "platform/windows/controls/win_xu_client_factory.h"

#include <QDebug>

#include "hal/device_profile.h"
#include "hal/xu/xu_protocol_client.h"
#include "hal/xu/xu_unit_choice.h"
#include "platform/windows/controls/win_usb_identity.h"
#include "platform/windows/controls/win_xu_transport.h"

namespace win_dshow {

std::unique_ptr<hal::xu_client_i> create_win_xu_client(hal::uvc_control_i *control, hal::device_model_e model) {
  if (!control) {
    qWarning() << "win_xu_client: control is null";
    return nullptr;
  }
  IBaseFilter *filter = control->native_filter();
  if (!filter) {
    qWarning() << "win_xu_client: native video filter is null";
    return nullptr;
  }
  const QString path = control->device_path();
  const QList<platform::xu_unit_s> units =
      path.isEmpty() ? platform::list_xu_units_of_filter(filter) : platform::list_xu_units_of_path(filter, path);

  const hal::device_profile_s *profile = hal::device_profile_for_model(model);
  if (!profile) {
    qWarning() << "win_xu_client: no device profile for model" << static_cast<int>(model);
    return nullptr;
  }
  // The result is an index into `units`, negative for no match, so the list must stay unchanged
  // until its last use below.
  const int chosen = hal::xu::choose_xu_unit(units, *profile);
  if (chosen < 0) {
    qWarning().nospace() << "win_xu_client: no bindable Extension Unit found (count=" << units.size()
                         << ") model=" << static_cast<int>(model);
    return nullptr;
  }
  auto transport = std::make_unique<win_xu_transport>();
  if (!transport->bind(filter, units[chosen])) {
    qWarning() << "win_xu_client: XU transport bind failed on unit index" << chosen;
    return nullptr;
  }
  // Worked out from the unit's descriptor record, without going through the transport. If nothing
  // is supported, returning null also destroys the transport that was just bound.
  const hal::xu_capabilities_s capabilities = hal::xu::xu_capabilities_of_unit(units[chosen]);
  if (!capabilities.any()) {
    qWarning() << "win_xu_client: bound XU unit exposes no supported controls";
    return nullptr;
  }
  return std::make_unique<hal::xu_protocol_client>(std::move(transport), capabilities);
}

}  // namespace win_dshow
