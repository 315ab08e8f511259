// The connection state the device manager keeps per device path.
#pragma once

namespace core {

enum device_state_e : int {
  DISCONNECTED = 0,
  CONNECTED = 1,
  CONNECTING = 2,
  FAILED = 4,
};

}  // namespace core
