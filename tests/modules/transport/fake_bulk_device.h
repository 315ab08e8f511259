// A device behind the driver's bulk control codes, served in the test's own process: it records
// every bulk OUT and answers each transfer command " TC " the way the burn-mode firmware does
// (data phase, then a " TS " status), with the IN data phases a test scripts. Switches make it
// misbehave the ways a device or the driver can.
#pragma once

#include <compat/device_files.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace transport_test {

using bytes = std::vector<std::uint8_t>;

struct fake_faults_s {
  int ts_tag = 0;  // the tag every " TS " carries
  std::uint16_t ts_state = 0;
  bool ts_bad_magic = false;
  int short_in = -1;        // IN requests of more bytes than this return only this many
  bool stall_out = false;   // OUT requests succeed with 0 bytes (a stalled pipe)
  bool fail_calls = false;  // DeviceIoControl itself fails
};

class fake_bulk_device {
 public:
  // Serves `path` (and nothing else) in this process until the object goes.
  explicit fake_bulk_device(std::string path);
  ~fake_bulk_device();

  const std::string &path() const { return path_; }
  // The IN data phases the device will send, in order (an " AS " block is one of them).
  void script_in(bytes data);
  void set_faults(const fake_faults_s &faults);
  // Every bulk OUT the device received, in order.
  std::vector<bytes> outs() const;
  // Bulk requests of every kind that reached the device.
  int requests() const;

 private:
  class file;
  bool out(const std::uint8_t *data, std::uint32_t size, DWORD *done);
  bool in(std::uint8_t *data, std::uint32_t size, DWORD *done);
  void queue_ts();

  std::string path_;
  int namespace_id_ = 0;
  mutable std::mutex lock_;
  fake_faults_s faults_;
  std::deque<bytes> scripted_;
  std::deque<bytes> pending_in_;  // what the device has ready to send
  std::vector<bytes> outs_;
  bool expect_out_data_ = false;
  std::uint32_t out_data_length_ = 0;
  int requests_ = 0;
};

// Blocks as the protocol lays them out, for scripting and comparing.
bytes ts_block(std::uint32_t tag, std::uint16_t state, const char *magic = " TS ");
bytes as_block(std::uint16_t tag, std::uint16_t status = 0, std::uint16_t mark = 0xFFFF, const char *magic = " AS ");
bytes tc_block(std::uint8_t dir, std::uint32_t length);
bytes ac_bytes(std::uint16_t cmd, std::uint16_t tag, const bytes &params = {});

}  // namespace transport_test
