// The loopback address of this test process. The network transport binds fixed ports (the
// request port of the record and the data ports 11523 and 11524) on the PC address its record
// names: each test process takes an address of its own, 127.x.y.z from its process id, so that
// network tests running at once, in one test run or in two, never meet on a port.
#pragma once

#include <unistd.h>

#include <string>

namespace serial_net_test {

inline std::string run_loopback_address() {
  const unsigned pid = static_cast<unsigned>(getpid());
  const unsigned z = 1 + pid % 254, y = (pid / 254) % 256, x = 1 + (pid / 254 / 256) % 254;
  return "127." + std::to_string(x) + "." + std::to_string(y) + "." + std::to_string(z);
}

}  // namespace serial_net_test
