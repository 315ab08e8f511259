// The camera in burn mode on the network: the device's TFTP client on the loopback, speaking the
// network form of the engine's commands over the same burn_unit (memory, storage) as its USB
// front end. The device's own socket is bound on the PC's loopback address (any 127.x.y.z), so
// that a test run that gives its PC an address of its own keeps all of its traffic there.
//
// For every exchange the device asks the PC: a read request ("cmd") when it expects bytes from
// the PC, a write request ("rsp") when it sends some, repeated every 100 ms until the PC's option
// acknowledgement arrives from its data port. It then acknowledges block 0 and receives DATA
// blocks, or sends its DATA blocks of up to 1468 bytes, each acknowledged by the PC, ending with a
// short (possibly empty) block. Its command loop: a 31-byte "NETB" block; information (1) answers
// the 36-byte record, storage initialisation (3), format (33) and reset (17) a status block; the
// data transfer (2) a first status block, the data in the block's direction and the final status
// (the check code of the data for reads; for writes status 0 when the data matched the code in the
// block's tag field).
#pragma once

#include "burndev/burn_device.h"
#include "burndev/burn_front_thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace burndev {

struct net_identity_s {
  std::string pc_ip = "127.0.0.1";  // a loopback address
  std::uint16_t pc_request_port = 11520;
  std::uint32_t storage_type = 1;
  std::uint32_t storage_cap = 0x20000;  // 512-byte sectors
  std::uint32_t spnd_id[2] = {0, 0};
  std::uint32_t sector_size = 512;
  std::uint32_t fifo_cnt = 4096;
  std::uint32_t spnd_ver = 0;
};

struct net_faults_s {
  int lose_oacks = 0;     // the next N option acknowledgements are taken as lost
  int corrupt_reads = 0;  // the next N read pieces are damaged on the way (the status is right)
  // Once storage at this byte address was written, every later request carries the other
  // direction's opcode, so the PC refuses each exchange (-1: never).
  std::int64_t refuse_after_write_at = -1;
};

class net_front {
 public:
  net_front(std::shared_ptr<burn_unit> unit, net_identity_s identity);
  ~net_front();
  net_front(const net_front &) = delete;
  net_front &operator=(const net_front &) = delete;

  bool running() const { return socket_ >= 0; }
  void set_faults(const net_faults_s &faults);
  // What the device did: "rrq", "wrq", "oack <hex>", "cmd 1", "cmd 2 w 4096", "data <n>", "reset"...
  std::vector<std::string> log() const { return frame_.log(); }
  // DATA blocks the device received, by their lengths (payload bytes), in order.
  std::vector<std::size_t> received_blocks() const;

 private:
  void serve();
  void note(std::string entry) { frame_.note(std::move(entry)); }
  bool await_oack(std::uint16_t opcode);
  bool receive_from_pc(std::string &bytes);
  bool send_to_pc(const std::string &bytes);
  void answer(const std::string &block);

  std::shared_ptr<burn_unit> unit_;
  net_identity_s identity_;
  int socket_ = -1;
  std::uint32_t pc_data_address_ = 0;
  std::uint16_t pc_data_port_ = 0;
  mutable std::mutex lock_;  // the faults and the received blocks, read by tests while the worker serves
  net_faults_s faults_;
  std::vector<std::size_t> blocks_;
  std::atomic<bool> refusing_{false};
  front_thread frame_;  // last: its worker ends before the members it uses go
};

}  // namespace burndev
