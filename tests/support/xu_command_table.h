// The extension unit's commands and the bytes each must put on the wire: one table for the tests
// of every layer that carries them (the protocol client over a fake camera, the Windows transport
// over the simulated cameras).
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "hal/xu_client_i.h"

namespace test_support {

struct xu_wire_command_s {
  std::string name;                                 // snake_case, for the test name
  std::function<bool(hal::xu_client_i &)> command;  // the client call
  int selector;                                     // the control it writes
  std::string payload;                              // the bytes before the zero fill
  std::size_t control_length;                       // the camera's length of that control
};

// Shows a case by its name in test output.
void PrintTo(const xu_wire_command_s &command, std::ostream *out);

// Every write command, each setting of its arguments that reaches the camera.
const std::vector<xu_wire_command_s> &xu_wire_commands();

// payload followed by zeros up to length bytes.
std::vector<std::uint8_t> zero_filled(const std::string &payload, std::size_t length);

}  // namespace test_support
