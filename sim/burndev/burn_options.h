// What a burn-mode device does beside its stores: the power-management registers in device
// memory, whose lock-control register takes a write only with the chip's 12-bit key (bits
// 20..31) and whose bit 9 opens the status register for writing (bit 8 of status is the network
// flag); the mode of its check code (command 51); and the option programs it ran ("VELKSIM option
// name=..." tags: "efuse" opens the security store, "reset" and "power_off" end the device's work,
// any other name is a storage driver and is only noted).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace burndev {

enum class check_mode_e { normal, unsupported, corrupt };

class device_options {
 public:
  struct pmc_s {
    std::uint32_t stat_addr = 0;  // 0: no registers
    std::uint32_t lock_addr = 0;
    std::uint32_t key = 0;     // 12 bits
    std::uint32_t status = 0;  // initial register values
    std::uint32_t lock = 0;
  };
  static constexpr std::uint32_t lock_open = 1u << 9, key_shift = 20, key_mask = 0xFFF, kept_bits = 0xFFFFF;

  void set_pmc(const pmc_s &pmc);
  // A memory access of 4 bytes at a register's address: true when it was a register (a read fills
  // data, a write with the wrong key or to a closed status register changes nothing), false when
  // the range is plain memory.
  bool register_read(std::uint64_t address, std::uint8_t *data, std::size_t size);
  bool register_write(std::uint64_t address, const std::uint8_t *data, std::size_t size);
  bool is_register(std::uint64_t address, std::size_t size);
  std::uint32_t pmc_status() const;
  std::uint32_t pmc_lock() const;

  void set_check_mode(check_mode_e mode);
  check_mode_e check_mode() const;

  void note_option(const std::string &name);
  std::vector<std::string> options_run() const;
  // "reset", "power_off" or empty: how the last ending program left the device.
  std::string end_state() const;
  // The device starts again from its boot program: no ending program has run since.
  void restart();

 private:
  // The register at the address for an access of that size, or null (lock held).
  std::uint32_t *register_at(std::uint64_t address, std::size_t size);

  mutable std::mutex lock_;
  pmc_s pmc_;
  check_mode_e check_mode_ = check_mode_e::normal;
  std::vector<std::string> options_;
  std::string end_state_;
};

// "normal", "unsupported", "corrupt"; false for another text.
bool check_mode_of(const std::string &text, check_mode_e &mode);

}  // namespace burndev
