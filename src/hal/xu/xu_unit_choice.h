// Which of a camera's extension units carries the vendor protocol, and what it lets the
// application do. The platform's client factory feeds it the matched and probed units.
#pragma once

#include <guiddef.h>

#include <QList>

#include "hal/device_profile.h"
#include "platform/usb/xu_unit.h"
#include "hal/xu_types.h"

namespace hal::xu {

struct xu_unit_candidate_s {
  bool valid = false;         // the GUID names a unit (its first eight bytes are not all zero)
  bool has_controls = false;  // declared controls, or selectors that answered the probe
  int control_count = 0;      // largest of declared, set in the bitmap, and probed
  GUID guid{};
};

xu_unit_candidate_s xu_unit_candidate_of(const platform::xu_unit_s &unit);

// The index of the unit to bind for this profile; -1 when none fits.
int choose_xu_unit(const QList<xu_unit_candidate_s> &candidates, const device_profile_s &profile);
int choose_xu_unit(const QList<platform::xu_unit_s> &units, const device_profile_s &profile);

// The read and write flags of selectors 1 to 10 of the unit.
xu_capabilities_s xu_capabilities_of_unit(const platform::xu_unit_s &unit);

}  // namespace hal::xu
