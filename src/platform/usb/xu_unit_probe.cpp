/*
 * Finds the topology node of each extension unit by asking node after node about selector 1, then
 * asks the found node about the unit's selectors. The caller's query does the device access, and
 * an empty query ends the work early. Node search has to come before selector probing, since each
 * probe is sent to the unit's node id.
 */
#include "platform/usb/xu_unit_probe.h"

#include <algorithm>

namespace platform {

namespace {

bool answers(const basic_support_query &query, const GUID &guid, std::uint32_t selector, std::uint32_t node,
             std::uint32_t *mask = nullptr) {
  const std::optional<std::uint32_t> answer = query(guid, selector, node);
  // A request that succeeds with mask 0 counts as no answer, and the caller's mask is then left
  // untouched.
  if (!answer || *answer == 0) return false;
  if (mask) *mask = *answer;
  return true;
}

void probe_selectors(xu_unit_s &unit, const basic_support_query &query) {
  unit.probed.clear();
  // Each byte of control_size covers eight selectors, so size 2 gives 16; size 40 would give 320
  // and is held at 255, the largest value the one-byte selector field can store.
  const int last_selector = std::min(8 * static_cast<int>(unit.control_size), 255);
  // A unit that declares no controls may still answer; stop somewhere reasonable then.
  const int wanted = unit.num_controls != 0 ? unit.num_controls : 32;
  for (int selector = 1; selector <= last_selector; ++selector) {
    std::uint32_t mask = 0;
    if (!answers(query, unit.guid, static_cast<std::uint32_t>(selector), static_cast<std::uint32_t>(unit.node_id),
                 &mask)) {
      continue;
    }
    const bool listed = unit.listed_selectors.contains(static_cast<char>(selector));
    unit.probed.append({static_cast<std::uint8_t>(selector), mask, listed});
    // Counts answers, not attempts, so gaps in the numbering do not end the search early.
    if (unit.probed.size() >= wanted) break;
  }
}

}  // namespace

std::int32_t find_xu_node(const GUID &guid, const basic_support_query &query) {
  if (!query) return -1;
  for (std::uint32_t node = 0; node < xu_node_search_limit; ++node) {
    if (answers(query, guid, 1, node)) return static_cast<std::int32_t>(node);
  }
  return -1;
}

std::int32_t xu_node_for_binding(const xu_unit_s &unit, const basic_support_query &query) {
  if (!query) return -1;
  if (unit.node_id != -1 && answers(query, unit.guid, 1, static_cast<std::uint32_t>(unit.node_id))) {
    return unit.node_id;
  }
  return find_xu_node(unit.guid, query);
}

QList<xu_unit_s> match_and_probe_xu_units(const QList<xu_unit_s> &units, const basic_support_query &query) {
  QList<xu_unit_s> result = units;
  if (!query) return result;
  for (xu_unit_s &unit : result) unit.node_id = find_xu_node(unit.guid, query);
  for (xu_unit_s &unit : result) {
    if (unit.node_id >= 0 && unit.control_size > 0) probe_selectors(unit, query);
  }
  return result;
}

}  // namespace platform
