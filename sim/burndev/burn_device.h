// The camera in burn mode as a USB device: one vendor interface with a bulk OUT and a bulk IN
// pipe, answering two block protocols on them.
//
//  - The engine's commands: a 31-byte command block (signature 0), an optional data phase in the
//    direction of its flags and a 13-byte status block (signature 0, status at byte 12; 1 = not
//    supported, 2 = failed). Command 51 answers a 13-byte reply block with the check code at
//    byte 8 first. A data phase longer than largest_command_data is refused with status 2.
//  - The transfer blocks of the vendor protocol: a 16-byte " TC " block announces a data phase
//    (byte 5: 0x80 device to host, 0 host to device; u32 length at 8, at most 0x10000) that a
//    16-byte " TS " block closes. Inside them run the application blocks: a 32-byte " AC "
//    command, its data phase, and a 16-byte " AS " status (mark 0xFFFF, the command's tag).
// A block that is neither (wrong magic or length) stalls the OUT pipe for that transfer.
//
// The device's state (identity, private area, memory, storage) lives in a burn_unit that
// outlives each enumeration: a disconnect command makes the device leave the bus and come back
// under a new interface path, in the main stage once the main program was started. What running
// an address does is named by the tag the program starts with (burndev/program_tag.h).
#pragma once

#include "burndev/burn_options.h"
#include "burndev/burn_security.h"
#include "burndev/burn_storage.h"
#include "burndev/burn_store.h"

#include <compat/kernel_host.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace burndev {

// The burn-mode device's own USB ids (hardware id "USB\VID_6C1D&PID_2018", as Ruvel.inf lists
// it); the cameras keep theirs.
inline constexpr std::uint16_t burn_vid = 0x6C1D;
inline constexpr std::uint16_t burn_pid = 0x2018;
inline constexpr std::uint8_t endpoint_out = 0x01;
inline constexpr std::uint8_t endpoint_in = 0x81;
inline constexpr std::size_t private_area_size = 64;
// The device's transfer buffer: a command block whose data phase is longer is refused with the
// failure status (its data phase still runs, as zeros in and discarded out).
inline constexpr std::uint32_t largest_command_data = 16u << 20;

enum class stage_e : std::uint8_t { loader = 1, main = 2 };

// What the device reports about itself.
struct identity_s {
  std::uint16_t vid = burn_vid;
  std::uint16_t pid = burn_pid;
  stage_e stage = stage_e::loader;
  std::uint8_t rop_version = 5;  // protocol version of the device's burn program
  std::uint16_t fifo_size = 4096;
  std::uint16_t firmware_version = 0x0100;  // bcdDevice
  std::string manufacturer = "Velk";
  std::string product = "Velk camera in burn mode";
  // The DRAM id word the boot ROM leaves in memory (none when the address is 0).
  std::uint32_t dram_id_addr = 0;
  std::uint32_t dram_id_word = 0;
};

// Fault switches, set by tests and scenarios. Counts are consumed one transfer at a time.
struct faults_s {
  int stall_out = 0;             // the next N bulk OUT transfers stall
  int stall_in = 0;              // the next N bulk IN transfers stall
  int short_read = -1;           // the next data phase sent to the host carries at most N bytes
  int wrong_status = -1;         // the next status block carries this status byte
  bool wrong_signature = false;  // the next status block carries a non-zero signature
  bool silent = false;           // the device answers nothing: OUT is swallowed, IN waits
  int silent_after = -1;         // the device falls silent once it took N more command blocks
  int silent_after_writes = -1;  // the device falls silent once it took N more storage writes
};

// The state of one camera in burn mode, across its enumerations.
class burn_unit {
 public:
  explicit burn_unit(identity_s identity);

  identity_s identity() const;
  void set_stage(stage_e stage);
  // The camera starts again from its boot program, as a power-up or its restart into burn mode
  // does: the loader stage, an unmade private area (0xFF throughout), no main program started and
  // no ending program run. Its memory's contents, stores and storage stay.
  void restart();
  std::vector<std::uint8_t> private_area() const;
  void set_private_area(const std::vector<std::uint8_t> &bytes);

  byte_store &memory() { return memory_; }
  // The chip's security store (target 8) and what it does beside its stores.
  security_store &security() { return security_; }
  device_options &options() { return options_; }
  // A storage target by its number (the command's target byte), raw bytes: created on first use.
  byte_store &storage(std::uint8_t target);
  // The storage medium with its kind, geometry and areas (burndev/burn_storage.h).
  storage_model &medium() { return storage_model_; }

  // A transfer as every front end (USB, serial line, network) performs it: targets 0 and 1 are
  // the memory (its option registers first), others the medium with the transfer's mode.
  // Returns the status byte: 0 done, 2 failed.
  std::uint8_t transfer(bool write, std::uint8_t target, std::uint64_t address, std::string &data,
                        std::uint8_t mode = 0);
  // The same on caller memory: the bytes go straight between it and the target.
  std::uint8_t read_bytes(std::uint8_t target, std::uint64_t address, std::uint8_t *data, std::size_t length,
                          std::uint8_t mode = 0);
  std::uint8_t write_bytes(std::uint8_t target, std::uint64_t address, const std::uint8_t *data, std::size_t length,
                           std::uint8_t mode = 0);
  // Whether a read of the range is plain memory (inside it, no register): such a read cannot fail
  // and may be made as the bytes go out, with read_memory (delayed writes that are due land first).
  bool plain_memory(std::uint64_t address, std::uint64_t length);
  bool read_memory(std::uint64_t address, std::uint8_t *data, std::size_t length);
  // The word sum of a range for the check-code command; false outside the target.
  bool range_sum(std::uint8_t target, std::uint8_t mode, std::uint64_t address, std::uint64_t length,
                 std::uint32_t &sum);

  // The programs the device was told to run, as (address, argument) in order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs() const;
  // The engine's command blocks the device accepted, in order, across enumerations.
  struct command_s {
    std::uint8_t code;
    std::uint8_t flags;
    std::uint32_t length;   // the block's data length
    std::uint64_t address;  // 17, 18: u32 at command byte 1; 33, 34, 51, 53: u64 there; else 0
  };
  std::vector<command_s> commands() const;
  void record_command(const command_s &command);

  // Runs an address: records it and performs what the tag there names (nothing without a tag).
  void run(std::uint32_t address, std::uint32_t argument);
  // True once a program tagged start_main ran: the next enumeration is in the main stage.
  bool main_started() const;

  // The device's clock in milliseconds (by default the tick count, GetTickCount64, which follows
  // compat's virtual clock when a test switches it on). Delayed writes of a run land
  // when the clock has reached them: settle() applies the due ones, and every read of memory
  // through the device settles first.
  void set_clock(std::function<std::uint64_t()> now_ms);
  std::uint64_t now_ms() const;
  void settle();

 private:
  struct pending_write_s {
    std::uint64_t due_ms;
    std::uint32_t address;
    std::vector<std::uint8_t> data;
  };

  mutable std::mutex lock_;
  identity_s identity_;
  std::function<std::uint64_t()> clock_;
  std::vector<pending_write_s> pending_;
  bool main_started_ = false;
  std::vector<std::uint8_t> private_area_;
  byte_store memory_;
  security_store security_;
  device_options options_;
  burndev::storage_model storage_model_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs_;
  std::vector<command_s> commands_;
};

// One enumeration of a burn_unit on the bus.
class burn_device final : public compat::kernel::usb_function_i {
 public:
  // `on_leave` is called (on the transfer's thread; it must not block) once the device has
  // answered a disconnect command and leaves the bus; the owner then re-enumerates the unit.
  burn_device(std::shared_ptr<burn_unit> unit, std::function<void()> on_leave);
  ~burn_device() override;

  USBD_STATUS get_descriptor(UCHAR type, UCHAR index, USHORT language, UCHAR *buffer, ULONG &length) override;
  USBD_STATUS vendor_request(bool device_to_host, UCHAR request, USHORT value, USHORT index, UCHAR *buffer,
                             ULONG &length) override;
  USBD_STATUS set_configuration(UCHAR value) override;
  USBD_STATUS bulk_out(UCHAR endpoint, const UCHAR *data, ULONG &length,
                       compat::kernel::transfer_cancel_s &cancel) override;
  USBD_STATUS bulk_in(UCHAR endpoint, UCHAR *buffer, ULONG &length, compat::kernel::transfer_cancel_s &cancel) override;

  // The device is pulled: waiting transfers end, new ones fail.
  void disconnect();
  bool connected() const;
  // IN transfers now waiting for the device to send (for tests).
  int waiting_reads() const;
  // IN transfers that found the device silent and were held unanswered, so far (for tests: each
  // waits for the driver's time-out).
  std::uint64_t held_reads() const;

  void set_faults(const faults_s &faults);
  faults_s faults() const;
  // Changes the faults in force under the device's lock (a transfer may consume them meanwhile);
  // `change` returns false to leave them as they were. Returns the faults now in force.
  faults_s change_faults(const std::function<bool(faults_s &)> &change);
  std::shared_ptr<burn_unit> unit() const { return unit_; }
  // Vendor requests the device received from the host (host to device), for tests.
  std::vector<std::string> vendor_log() const;

  // The descriptors the device answers (for tests and the hub).
  static std::vector<std::uint8_t> device_descriptor(const identity_s &identity);
  static std::vector<std::uint8_t> configuration_descriptor();

 private:
  struct application_s;
  enum class expect_e { block, cbw_data_out, tc_data_out };

  void queue_in(std::string bytes);
  // Queues a data phase towards the host: the bytes, or the memory read_into left to be read as it
  // goes out; the short-read fault cuts it.
  void queue_data(std::string data);
  // A data phase of n zero bytes, produced as the host reads them.
  void queue_zeros(std::uint64_t n);
  void queue_status(std::uint32_t tag, std::uint32_t residue, std::uint8_t status);
  bool accept_cbw(const std::uint8_t *block);
  void finish_cbw_out(const std::uint8_t *data, std::size_t size);
  std::uint8_t run_cbw_in(std::string &data);
  void accept_tc(const std::uint8_t *block);
  void finish_tc_out(const std::uint8_t *data, std::size_t size);
  std::string application_data_in(std::uint32_t length, std::uint16_t &state);
  std::uint16_t application_data_out(const std::uint8_t *bytes, std::size_t size);
  // Reads `length` bytes of a target into `data` (the spare buffer's memory when there is one), or,
  // for plain memory, leaves the read for the phase's going out (later_).
  // mode: the low byte of a storage transfer's mode (SPI-NAND areas, burndev/burn_storage.h).
  std::uint8_t read_into(std::string &data, std::uint8_t target, std::uint64_t address, std::uint32_t length,
                         std::uint8_t mode = 0);

  std::shared_ptr<burn_unit> unit_;
  std::function<void()> on_leave_;
  mutable std::mutex lock_;
  std::condition_variable in_ready_;
  // What the IN pipe sends next: bytes, `memory_left` bytes of memory from `memory_at` read as
  // they go out, or a run of `zeros` zero bytes that is never held whole.
  struct in_phase_s {
    std::string bytes;
    std::uint64_t memory_at = 0;
    std::uint32_t memory_left = 0;
    std::uint64_t zeros = 0;
  };
  struct memory_read_s {
    std::uint64_t address = 0;
    std::uint32_t length = 0;
  };
  std::deque<in_phase_s> in_queue_;
  std::string spare_;    // the memory of the last data phase sent, for the next one
  memory_read_s later_;  // the read a data phase being made left for its going out
  int waiting_reads_ = 0;
  std::uint64_t held_reads_ = 0;
  bool connected_ = true;
  bool leave_after_status_ = false;
  faults_s faults_;
  expect_e expect_ = expect_e::block;
  std::uint32_t expected_length_ = 0;
  std::uint8_t cbw_[31]{};
  std::unique_ptr<application_s> application_;
  std::vector<std::string> vendor_log_;
};

}  // namespace burndev
