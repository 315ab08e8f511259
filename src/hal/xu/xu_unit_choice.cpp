#include "hal/xu/xu_unit_choice.h"

#include <algorithm>
#include <bit>

#include "hal/guid_util.h"

namespace hal::xu {

xu_unit_candidate_s xu_unit_candidate_of(const platform::xu_unit_s &unit) {
  int bitmap_selectors = 0;
  for (char byte : unit.controls_bitmap) {
    bitmap_selectors += std::popcount(static_cast<unsigned char>(byte));
  }
  xu_unit_candidate_s candidate;
  candidate.valid = guid_names_unit(unit.guid);
  candidate.has_controls = unit.num_controls > 0 || !unit.probed.isEmpty();
  candidate.control_count =
      std::max({static_cast<int>(unit.num_controls), bitmap_selectors, static_cast<int>(unit.probed.size())});
  candidate.guid = unit.guid;
  return candidate;
}

int choose_xu_unit(const QList<xu_unit_candidate_s> &candidates, const device_profile_s &profile) {
  const int count = static_cast<int>(candidates.size());
  if (count == 0) return -1;

  const int fixed = profile.xu_unit_index;
  if (fixed >= 0 && fixed < count && candidates[fixed].valid) return fixed;

  // Models whose firmware puts the vendor unit second: that unit or nothing.
  if (count > 1 && profile.second_unit_fallback != 0) {
    const xu_unit_candidate_s &second = candidates[1];
    const bool fits =
        second.valid && second.has_controls && !guid_is_zero(profile.xu_guid) && second.guid == profile.xu_guid;
    return fits ? 1 : -1;
  }

  const bool any_guid = guid_is_zero(profile.xu_guid);
  int best = -1;
  for (int i = 0; i < count; ++i) {
    const xu_unit_candidate_s &candidate = candidates[i];
    if (!candidate.valid || !(any_guid || candidate.guid == profile.xu_guid)) continue;
    if (best < 0 || candidate.control_count > candidates[best].control_count) best = i;
  }
  return best;
}

int choose_xu_unit(const QList<platform::xu_unit_s> &units, const device_profile_s &profile) {
  QList<xu_unit_candidate_s> candidates;
  candidates.reserve(units.size());
  for (const auto &unit : units) candidates.append(xu_unit_candidate_of(unit));
  return choose_xu_unit(candidates, profile);
}

xu_capabilities_s xu_capabilities_of_unit(const platform::xu_unit_s &unit) {
  xu_capabilities_s capabilities;
  for (int selector = 1; selector <= xu_selector_count; ++selector) {
    const std::uint16_t support = unit.selector_support(selector);
    capabilities.bytes[2 * (selector - 1)] = (support & 0x00FF) ? 1 : 0;
    capabilities.bytes[2 * (selector - 1) + 1] = (support & 0xFF00) ? 1 : 0;
  }
  return capabilities;
}

}  // namespace hal::xu
