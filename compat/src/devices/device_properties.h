// What the set-up API and the configuration manager report of a device node: its handle and
// its registry properties, in the platform's value types.
#pragma once
#include "internal.h"

#include <compat/device_nodes.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace compat::devices {

// The node's DEVINST: derived from its instance id without regard to case, never 0.
DWORD devinst_of(const std::string &instance_id);

// The stored node whose DEVINST that is.
bool node_of_devinst(DWORD devinst, device_node_s &node);

struct property_value_s {
  DWORD type = REG_NONE;
  std::vector<uint8_t> bytes;  // as the wide (W) calls return them
};

// A property by its SPDRP_ number; nothing when the node has no such property.
std::optional<property_value_s> property_of(const device_node_s &node, DWORD spdrp);

// The wide value turned into the narrow (A) calls' form: texts to UTF-8, numbers unchanged.
property_value_s narrow_value(const property_value_s &value);

}  // namespace compat::devices
