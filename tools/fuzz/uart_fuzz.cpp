// The serial line's reading of what the device sends: status blocks, data statuses, the
// information reply and data pieces, in the connect, information and transfer exchanges. The
// port is replaced by the input: ClearCommError reports what is left of it as waiting, ReadFile
// takes from it, writes go nowhere; without input reads and writes fail, so every exchange ends.
#include "burn_uart.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

const uint8_t *input;
size_t input_left;
int idle_polls;  // polls since the last read: the device sends nothing more, the line is dropped

}  // namespace

extern "C" BOOL WINAPI ClearCommError(HANDLE, LPDWORD errors, LPCOMSTAT status) {
  if (errors) *errors = 0;
  if (input_left == 0 || ++idle_polls > 2) {  // the line is gone, or nothing more comes
    input_left = 0;
    return FALSE;
  }
  if (status) {
    memset(status, 0, sizeof *status);
    status->cbInQue = (DWORD)input_left;
  }
  return TRUE;
}

extern "C" BOOL WINAPI ReadFile(HANDLE, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED) {
  idle_polls = 0;
  DWORD n = size < input_left ? size : (DWORD)input_left;
  memcpy(buffer, input, n);
  input += n;
  input_left -= n;
  if (done) *done = n;
  return TRUE;
}

// Writes fail once the input is spent, as they do on a line whose other side is gone.
extern "C" BOOL WINAPI WriteFile(HANDLE, LPCVOID, DWORD size, LPDWORD done, LPOVERLAPPED) {
  if (done) *done = input_left == 0 ? 0 : size;
  return input_left == 0 ? FALSE : TRUE;
}

extern "C" BOOL WINAPI PurgeComm(HANDLE, DWORD) { return TRUE; }
extern "C" void WINAPI Sleep(DWORD) {}

uint16_t next_cbw_tag(void) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  input = data + 1;
  input_left = size - 1;
  idle_polls = 0;
  HANDLE port = (HANDLE)(uintptr_t)4;
  uart_pro_ver = (uint8_t)(data[0] & 7);
  std::vector<uint8_t> buffer(1 + data[0] % 200);
  switch (data[0] % 4) {
    case 0: {
      uint8_t reply[32];
      uart_get_dev_info(port, reply);
      break;
    }
    case 1:
      uart_pol_xfer(port, buffer.data(), 0x1000, (uint32_t)buffer.size(), (data[0] & 8) ? BURN_CBW_DIR_IN : 0, 64);
      break;
    case 2:
      uart_pom_xfer(port, buffer.data(), 0, (uint32_t)buffer.size(), 3, (data[0] & 8) ? BURN_CBW_DIR_IN : 0, 0, 64);
      break;
    default: {
      uint32_t code = 0;
      uart_get_device_checkcode(port, &code);
      uart_modify_baudrate(port, 115200);
      break;
    }
  }
  return 0;
}
