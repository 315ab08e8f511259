/*
 * Emulates two power-management registers, a check mode and a history of option programs behind
 * one mutex. Register accesses are matched by address and size in register_at, which the public
 * methods call with the lock already held. Writing the lock register with the right key decides
 * whether later writes reach the status register.
 */
#include "burndev/burn_options.h"

#include "burndev/le_bytes.h"

namespace burndev {

void device_options::set_pmc(const pmc_s &pmc) {
  std::lock_guard<std::mutex> guard(lock_);
  pmc_ = pmc;
  // The key is cut to 12 bits so that it can equal the masked field compared in register_write.
  pmc_.key &= key_mask;
  pmc_.lock &= kept_bits;
}

// The caller holds lock_, as the pointer leads into pmc_. Should both addresses be equal, the
// status register wins.
std::uint32_t *device_options::register_at(std::uint64_t address, std::size_t size) {
  const bool is_stat = pmc_.stat_addr != 0 && address == pmc_.stat_addr;
  const bool is_lock = pmc_.lock_addr != 0 && address == pmc_.lock_addr;
  if ((!is_stat && !is_lock) || size != 4) return nullptr;
  return is_stat ? &pmc_.status : &pmc_.lock;
}

bool device_options::is_register(std::uint64_t address, std::size_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  return register_at(address, size) != nullptr;
}

bool device_options::register_read(std::uint64_t address, std::uint8_t *data, std::size_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  const std::uint32_t *reg = register_at(address, size);
  if (!reg) return false;
  le::put32(data, *reg);
  return true;
}

bool device_options::register_write(std::uint64_t address, const std::uint8_t *data, std::size_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  std::uint32_t *reg = register_at(address, size);
  if (!reg) return false;
  const std::uint32_t value = le::u32(data);
  if (reg == &pmc_.lock) {
    // With key 0x5A5, the value 0x5A500200 matches in its top 12 bits and stores 0x200, which is
    // lock_open; the key itself is not kept.
    if (((value >> key_shift) & key_mask) == pmc_.key) *reg = value & kept_bits;
  } else if (pmc_.lock & lock_open) {
    *reg = value;
  }
  // A refused write also returns true: the address was a register, so it must not fall through to
  // plain memory.
  return true;
}

std::uint32_t device_options::pmc_status() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pmc_.status;
}

std::uint32_t device_options::pmc_lock() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pmc_.lock;
}

void device_options::set_check_mode(check_mode_e mode) {
  std::lock_guard<std::mutex> guard(lock_);
  check_mode_ = mode;
}

check_mode_e device_options::check_mode() const {
  std::lock_guard<std::mutex> guard(lock_);
  return check_mode_;
}

void device_options::note_option(const std::string &name) {
  std::lock_guard<std::mutex> guard(lock_);
  options_.push_back(name);
  if (name == "reset" || name == "power_off") end_state_ = name;
}

// Only the end state is cleared; options_ keeps its history across restarts.
void device_options::restart() {
  std::lock_guard<std::mutex> guard(lock_);
  end_state_.clear();
}

std::vector<std::string> device_options::options_run() const {
  std::lock_guard<std::mutex> guard(lock_);
  return options_;
}

std::string device_options::end_state() const {
  std::lock_guard<std::mutex> guard(lock_);
  return end_state_;
}

bool check_mode_of(const std::string &text, check_mode_e &mode) {
  if (text == "normal")
    mode = check_mode_e::normal;
  else if (text == "unsupported")
    mode = check_mode_e::unsupported;
  else if (text == "corrupt")
    mode = check_mode_e::corrupt;
  else
    return false;
  return true;
}

}  // namespace burndev
