#include "burndev/burn_options.h"

#include "burndev/le_bytes.h"

namespace burndev {

void device_options::set_pmc(const pmc_s &pmc) {
  std::lock_guard<std::mutex> guard(lock_);
  pmc_ = pmc;
  pmc_.key &= key_mask;
  pmc_.lock &= kept_bits;
}

bool device_options::register_access(bool write, std::uint64_t address, std::string &data) {
  std::lock_guard<std::mutex> guard(lock_);
  const bool is_stat = pmc_.stat_addr != 0 && address == pmc_.stat_addr;
  const bool is_lock = pmc_.lock_addr != 0 && address == pmc_.lock_addr;
  if ((!is_stat && !is_lock) || data.size() != 4) return false;
  std::uint32_t &reg = is_stat ? pmc_.status : pmc_.lock;
  if (!write) {
    data.assign(4, '\0');
    le::put32(data, 0, reg);
    return true;
  }
  const std::uint32_t value = le::u32(reinterpret_cast<const std::uint8_t *>(data.data()));
  if (is_lock) {
    if (((value >> key_shift) & key_mask) == pmc_.key) reg = value & kept_bits;
  } else if (pmc_.lock & lock_open) {
    reg = value;
  }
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

std::vector<std::string> device_options::options_run() const {
  std::lock_guard<std::mutex> guard(lock_);
  return options_;
}

std::string device_options::end_state() const {
  std::lock_guard<std::mutex> guard(lock_);
  return end_state_;
}

bool check_mode_of(const std::string &text, check_mode_e &mode) {
  if (text == "normal") mode = check_mode_e::normal;
  else if (text == "unsupported") mode = check_mode_e::unsupported;
  else if (text == "corrupt") mode = check_mode_e::corrupt;
  else return false;
  return true;
}

}  // namespace burndev
