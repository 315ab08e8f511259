/*
 * Answers SCSI commands in place of a camera's firmware. command() logs the request, then settles
 * the cases in a fixed order: silence, TEST UNIT READY, opcodes outside the vendor range, and last
 * the vendor switch, whose answer a status fault may overwrite. Register and memory writes land in
 * maps that later reads consult, so state carries over between commands. The class takes no lock,
 * so its callers must serialize access.
 */
#include "storage_personality.h"

#include <ntddscsi.h>

#include <cstring>

namespace sim_storage {

namespace {

constexpr std::uint8_t sense_illegal_request = 0x05;
constexpr std::uint8_t asc_invalid_opcode = 0x20;
constexpr std::uint8_t asc_invalid_field = 0x24;
constexpr std::uint8_t test_unit_ready = 0x00;

// The reply sizes of the information commands.
constexpr size_t status_size = 16;
constexpr size_t version_size = 32;
constexpr size_t info_size = 4096;
constexpr size_t register_size = 8;

// Assembles the value byte by byte, whatever the host's byte order: bytes 44 33 22 11 (hex) give
// 0x11223344. The caller guarantees that at + 3 is still inside the buffer.
std::uint32_t cdb_u32(const std::uint8_t *cdb, int at) {
  return static_cast<std::uint32_t>(cdb[at]) | static_cast<std::uint32_t>(cdb[at + 1]) << 8 |
         static_cast<std::uint32_t>(cdb[at + 2]) << 16 | static_cast<std::uint32_t>(cdb[at + 3]) << 24;
}

void put_u32(std::string &out, size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

// Copies at most size - 1 bytes, so the block always ends in a zero byte; size must be at least 1.
std::string text_block(const std::string &text, size_t size) {
  std::string block(size, '\0');
  std::memcpy(block.data(), text.data(), std::min(text.size(), size - 1));
  return block;
}

outcome_s failed(std::uint8_t asc) {
  outcome_s outcome;
  outcome.reply.scsi_status = scsi_check_condition;
  outcome.reply.sense = sense_of(sense_illegal_request, asc);
  return outcome;
}

// Cuts but never pads: a 32-byte version block goes out as 8 bytes when length is 8, and still as
// 32 when it is 64.
outcome_s data_in(std::string data, std::uint32_t length) {
  outcome_s outcome;
  if (data.size() > length) data.resize(length);
  outcome.reply.data = std::move(data);
  return outcome;
}

}  // namespace

std::string sense_of(std::uint8_t key, std::uint8_t asc) {
  std::string sense(18, '\0');
  sense[0] = 0x70;  // current error, fixed format
  sense[2] = static_cast<char>(key);
  // Counts the bytes after this one: 18 - 8 = 10.
  sense[7] = 10;  // additional length
  sense[12] = static_cast<char>(asc);
  return sense;
}

storage_personality::storage_personality(std::string firmware_version)
    : firmware_version_(std::move(firmware_version)) {}

outcome_s storage_personality::command(const compat::storage::scsi_request_s &request) {
  received_command_s command;
  command.opcode = request.cdb[0];
  command.data_in = request.data_in;
  command.data_length = request.data_length;
  command.parameter1 = cdb_u32(request.cdb, 2);
  command.parameter2 = cdb_u32(request.cdb, 6);
  // Logged before the fault checks, so unanswered and refused commands show up too.
  received.push_back(command);
  if (faults.silent) {
    outcome_s none;
    none.answered = false;
    return none;
  }
  if (command.opcode == test_unit_ready) return outcome_s{};
  const bool vendor_opcode = command.opcode >= 0xF0 && command.opcode <= 0xF8 && command.opcode != 0xF3;
  if (!vendor_opcode) return failed(asc_invalid_opcode);
  outcome_s outcome = vendor(request, command);
  // Applied after vendor() has run, so a register write or program run takes effect even though
  // the caller sees the fault's status.
  if (faults.scsi_status && outcome.answered) {
    outcome.reply.scsi_status = *faults.scsi_status;
    outcome.reply.data.clear();
    if (*faults.scsi_status == scsi_check_condition)
      outcome.reply.sense = sense_of(sense_illegal_request, asc_invalid_field);
  }
  return outcome;
}

outcome_s storage_personality::vendor(const compat::storage::scsi_request_s &request,
                                      const received_command_s &command) {
  const bool in = request.data_in == SCSI_IOCTL_DATA_IN;
  const std::uint32_t length = request.data_length;
  switch (command.opcode) {
    case 0xF0: {
      std::string block(status_size, '\0');
      put_u32(block, 0, static_cast<std::uint32_t>(status));
      return data_in(block, length);
    }
    case 0xF1: return data_in(text_block(firmware_version_, version_size), length);
    case 0xF2: return data_in(text_block("sw " + firmware_version_ + " app isp uvc storage", info_size), length);
    case 0xF4: return data_in(text_block("hw sensor 1 dram 64M flash spi-nand 128M", info_size), length);
    case 0xF5: {  // register transfer: address and value
      if (in) {
        std::string block(register_size, '\0');
        put_u32(block, 0, command.parameter1);
        auto found = registers.find(command.parameter1);
        // find() rather than operator[], so reading an unwritten register gives 0 without creating
        // an entry.
        put_u32(block, 4, found == registers.end() ? 0 : found->second);
        return data_in(block, length);
      }
      if (request.data.size() < 4) return failed(asc_invalid_field);
      registers[command.parameter1] = cdb_u32(reinterpret_cast<const std::uint8_t *>(request.data.data()), 0);
      return outcome_s{};
    }
    case 0xF6: {  // memory transfer at an address
      if (in) {
        // The smaller of the two lengths wins: parameter2 of 4096 with a 512-byte transfer reads
        // 512 bytes.
        std::string block(std::min<std::uint32_t>(command.parameter2, length), '\0');
        for (size_t i = 0; i < block.size(); ++i) {
          // The address sum is 32-bit and wraps: one past 0xFFFFFFFF is address 0.
          auto found = memory.find(command.parameter1 + static_cast<std::uint32_t>(i));
          if (found != memory.end()) block[i] = static_cast<char>(found->second);
        }
        return data_in(block, length);
      }
      for (size_t i = 0; i < request.data.size(); ++i)
        memory[command.parameter1 + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(request.data[i]);
      return outcome_s{};
    }
    case 0xF7: ++programs_run; return outcome_s{};
    default: {  // 0xF8: the camera restarts to be updated and never answers
      outcome_s outcome;
      outcome.answered = false;
      outcome.restart = true;
      return outcome;
    }
  }
}

}  // namespace sim_storage
