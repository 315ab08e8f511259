// The camera's storage personality: what its firmware answers to the SCSI commands that reach it
// while it shows itself as a storage volume. The vendor opcodes 0xF0 to 0xF8 (0xF3 excepted) read
// its status, version, software and hardware information, move registers and memory, run a
// program, and, with 0xF8, restart the camera into burn mode without answering. Other commands
// get CHECK CONDITION with ILLEGAL REQUEST, except TEST UNIT READY.
#pragma once

#include <compat/storage_scsi.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim_storage {

enum class device_status_e : std::uint32_t { null = 0, ready = 1, busy = 2, error = 3 };

inline constexpr std::uint8_t scsi_good = 0x00;
inline constexpr std::uint8_t scsi_check_condition = 0x02;
inline constexpr std::uint8_t scsi_busy = 0x08;

// What the camera does with one command.
struct outcome_s {
  bool answered = true;  // false: no answer ever comes (the storage stack times out)
  bool restart = false;  // the camera leaves to come back in burn mode
  compat::storage::scsi_reply_s reply;
};

// Switches that make the firmware misbehave.
struct storage_faults_s {
  std::optional<std::uint8_t> scsi_status;  // every vendor command ends with this status
  bool silent = false;                      // no command is ever answered
};

struct received_command_s {
  std::uint8_t opcode = 0;
  std::uint8_t data_in = 0;
  std::uint32_t data_length = 0;
  std::uint32_t parameter1 = 0;  // CDB bytes 2 to 5, little-endian
  std::uint32_t parameter2 = 0;  // CDB bytes 6 to 9
};

class storage_personality {
 public:
  explicit storage_personality(std::string firmware_version = "V1.0.0");

  outcome_s command(const compat::storage::scsi_request_s &request);

  device_status_e status = device_status_e::ready;
  storage_faults_s faults;
  // Every command that reached the firmware, in order.
  std::vector<received_command_s> received;
  // Registers and memory the transfer commands move (memory bytes not written read as zero).
  std::map<std::uint32_t, std::uint32_t> registers;
  std::map<std::uint32_t, std::uint8_t> memory;
  int programs_run = 0;

 private:
  outcome_s vendor(const compat::storage::scsi_request_s &request, const received_command_s &command);

  std::string firmware_version_;
};

// The sense data of a failed command: fixed format, sense key and additional sense code.
std::string sense_of(std::uint8_t key, std::uint8_t asc);

}  // namespace sim_storage
