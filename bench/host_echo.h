// The peer of the driver benchmarks: the device host's request channel carrying the same
// request/reply exchanges without the driver ("burn.echo" answers with reply_size bytes).
#pragma once

#include <compat/devhost.h>

#include <cstdint>
#include <string>

inline bool host_echo(int channel, const std::string &bytes, std::uint32_t reply_size) {
  std::string payload(4, '\0');
  for (int i = 0; i < 4; ++i) payload[i] = static_cast<char>((reply_size >> (8 * i)) & 0xFF);
  payload += bytes;
  std::string frame;
  return compat::devhost::write_frame(channel, compat::devhost::encode_request("burn.echo", "", payload)) &&
         compat::devhost::read_frame(channel, frame, -1) && frame.size() == 4 + reply_size;
}
