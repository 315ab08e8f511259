// Matching the extension units of the USB descriptor to the nodes of the capture filter's
// kernel-streaming topology, and probing which selectors each unit answers. The platform
// layer supplies the basic-support request (KSPROPERTY_TYPE_BASICSUPPORT | TOPOLOGY,
// flags 0x10000200, a 4-byte answer) as a callable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <guiddef.h>

#include <QList>

#include "platform/usb/xu_unit.h"

namespace platform {

inline constexpr std::uint32_t ks_basic_support_topology_flags = 0x10000200;
inline constexpr int xu_node_search_limit = 64;  // node ids 0 to 63

// The access mask that a basic-support request for {property set, id, node} answered with;
// nullopt when the request failed.
using basic_support_query = std::function<std::optional<std::uint32_t>(
    const GUID &property_set, std::uint32_t property_id, std::uint32_t node_id)>;

// The first node id 0..63 whose request for selector 1 of `guid` succeeds with a non-zero
// mask; -1 when none does.
std::int32_t find_xu_node(const GUID &guid, const basic_support_query &query);

// The node to bind a unit by: its known node while that still answers for selector 1, else
// the result of the node search.
std::int32_t xu_node_for_binding(const xu_unit_s &unit, const basic_support_query &query);

// A copy of the units with their nodes found and their selectors probed. Units without a
// node keep -1 and are not probed.
QList<xu_unit_s> match_and_probe_xu_units(const QList<xu_unit_s> &units, const basic_support_query &query);

}  // namespace platform
