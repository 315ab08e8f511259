// The security store of a burn-mode device (command 33 on target 8): the chip's firmware version,
// its secure flag and its root hash, as fuses that only move one way. Records arrive as
// {"SEC ", u16 command, 0, 0, u16 payload length, 0, payload}: 0x506 the version (u32), 0x508 the
// secure flag (one byte), 0x507 the root hash. Reads return 512 bytes by the mode of the
// transfer: 0 the version, 1 the flag, 2 the root hash record. The store answers only after the
// device ran its eFuse option program.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace burndev {

inline constexpr std::uint8_t security_target = 8;

class security_store {
 public:
  static constexpr std::uint16_t cmd_version = 0x506, cmd_root_hash = 0x507, cmd_flag = 0x508;
  static constexpr std::size_t record_size = 512, header_size = 16, payload_max = 496;

  // One record the store accepted, in order.
  struct record_s {
    std::uint16_t command;
    std::vector<std::uint8_t> payload;
  };

  // Initial state (before a burn): version, flag and hash as fused earlier.
  void set_state(std::uint32_t version, std::uint8_t flag, std::vector<std::uint8_t> hash);
  // The eFuse program opens the store; before it ran every transfer fails.
  void open();
  bool is_open() const;

  // A write of one record; false (the command fails) for a closed store, a malformed record, an
  // unknown command, a version below the fused one, or a root hash that differs from the fused one.
  bool write(const std::uint8_t *data, std::size_t length);
  // A read of `length` bytes by mode into out; false for a closed store or an unknown mode.
  bool read(std::uint8_t mode, std::size_t length, std::string &out) const;

  std::uint32_t version() const;
  std::uint8_t flag() const;
  std::vector<std::uint8_t> hash() const;
  std::vector<record_s> accepted() const;

 private:
  mutable std::mutex lock_;
  bool open_ = false;
  std::uint32_t version_ = 0;
  std::uint8_t flag_ = 0;
  std::vector<std::uint8_t> hash_;
  std::vector<record_s> accepted_;
};

}  // namespace burndev
