// The camera in burn mode on a serial line: the device side of a pseudo-terminal, speaking the
// serial form of the engine's commands over the same burn_unit (memory, storage, runs) as its USB
// front end.
//
//  - Hand-shake: 31 bytes of 0xFF are answered with a status block of status 4.
//  - Blocks: 31-byte command blocks with the signature "TRAU". Connect (65) and the commands
//    without data answer a 13-byte status block; information (1) answers its 32 bytes, followed
//    by a 4-byte data status (0xCC, 0) when the protocol version is below 3; clear-FIFO (66) is
//    not answered; set-baud-rate (50) answers a data status only.
//  - Transfers (17, 33): a first status block, the data in pieces of at most the FIFO size, a
//    data status after each piece (not after read pieces of a main-stage transfer from version
//    3, which are instead asked for by a 4-byte tick), a tick before the final status of a
//    main-stage transfer from version 3, and the final status with the check code: the sum of
//    the data for reads and loader writes, 0 for a main-stage write whose data matched the code
//    of its block (the sum otherwise).
//  - Check code (51): one status block whose check code is the word sum of the range.
#pragma once

#include "burndev/burn_device.h"
#include "burndev/burn_front_thread.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace burndev {

struct serial_faults_s {
  int ignore_handshakes = 0;  // the next N hand-shake patterns get no answer
  int wrong_read_codes = 0;   // the next N read transfers end with a wrong non-zero check code
  int bad_data_status = 0;    // the next N data statuses read 0xCC, 1
  int connect_status = 0;     // the status byte of the connect answer
  // The device falls silent once it took N more blocks (hand-shake patterns and command blocks):
  // it reads the line from then on and answers nothing (-1: never).
  int silent_after = -1;
};

class serial_front {
 public:
  // `protocol_version` and `fifo_size` replace the unit's identity on this line.
  serial_front(std::shared_ptr<burn_unit> unit, std::uint8_t protocol_version, std::uint16_t fifo_size);
  ~serial_front();
  serial_front(const serial_front &) = delete;
  serial_front &operator=(const serial_front &) = delete;

  // The terminal the PC side opens (empty when the pseudo-terminal could not be made).
  std::string tty_path() const { return tty_path_; }
  void set_faults(const serial_faults_s &faults);
  // True once the device has fallen silent.
  bool silent() const;
  // What the device did, one entry per event: "handshake", "connect", "info", "cmd 33 w 4096",
  // "piece 1024", "purge"...; for tests.
  std::vector<std::string> log() const { return frame_.log(); }
  // Ends the line: the PC side's next poll sees it gone.
  void hang_up();

 private:
  void serve();
  bool read_exact(std::uint8_t *data, std::size_t length);
  bool write_all(const std::string &bytes);
  void note(std::string entry) { frame_.note(std::move(entry)); }
  void answer_block(const std::uint8_t *block);
  std::string data_status();
  void run_transfer(const std::uint8_t *block, bool main_stage);

  std::shared_ptr<burn_unit> unit_;
  std::uint8_t version_;
  std::uint16_t fifo_;
  int main_fd_ = -1;
  std::string tty_path_;
  mutable std::mutex lock_;  // the faults, set by tests while the worker serves
  serial_faults_s faults_;
  bool silent_ = false;
  front_thread frame_;  // last: its worker ends before the members it uses go
};

}  // namespace burndev
