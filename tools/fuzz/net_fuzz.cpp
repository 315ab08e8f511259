// The network transport's parsing of what the device sends: request packets, DATA packets cut to
// the room left, the information record, and the status blocks of the command exchanges and the
// data transfer. The device's replies come from the input, one length-prefixed reply at a time,
// through scripted transfers in place of the sockets.
#include "burn_net.h"
#include "burn_uart.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const uint8_t *input;
size_t input_left;

// The next reply: a length byte, then that many bytes (fewer when the input ends).
size_t next_reply(uint8_t *dst, uint32_t room) {
  if (input_left == 0) return 0;
  size_t n = *input++;
  --input_left;
  if (n > input_left) n = input_left;
  size_t taken = n < room ? n : room;
  memcpy(dst, input, taken);
  input += n;
  input_left -= n;
  return taken;
}

}  // namespace

// The pauses between command tries do not wait here.
extern "C" void WINAPI Sleep(DWORD) {}

int tftp_dev_write(net_dev *, const void *, uint32_t) { return input_left == 0 ? 1 : 0; }

int tftp_dev_read(net_dev *, void *dst, uint32_t len) {
  // Each reply is a DATA packet: header and payload, cut to the room as the server does.
  uint8_t packet[300];
  size_t n = next_reply(packet, sizeof packet);
  if (tftp_request_opcode(packet, (int)n) < 0) return 1;
  tftp_take_data(packet, (int)n, (uint8_t *)dst, len);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  input = data + 1;
  input_left = size - 1;
  net_dev dev;
  memset(&dev, 0, sizeof dev);
  fifo_cnt = 1 + data[0] % 64;
  switch (data[0] % 4) {
    case 0: {
      net_dev_info info;
      net_get_dev_info(&dev, &info);
      break;
    }
    case 1: net_disk_init(&dev, data[0]); break;
    default: {
      std::vector<uint8_t> buffer(1 + data[0] % 200);
      net_xfer(&dev, buffer.data(), 0, (uint32_t)buffer.size(), 2, (data[0] & 1) ? BURN_CBW_DIR_IN : 0, 0);
      break;
    }
  }
  return 0;
}
