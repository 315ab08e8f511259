#include "fake_bulk_device.h"

#include <errhandlingapi.h>
#include <winerror.h>

#include <ruvel_ioctl.h>
#include <usblink_if.h>

#include <algorithm>
#include <cstring>

namespace transport_test {

namespace {

void put_le(bytes &block, size_t offset, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_le(const std::uint8_t *data, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | data[i];
  return value;
}

}  // namespace

bytes ts_block(std::uint32_t tag, std::uint16_t state, const char *magic) {
  bytes block(16, 0);
  std::memcpy(block.data(), magic, 4);
  put_le(block, 4, tag, 4);
  put_le(block, 12, state, 2);
  return block;
}

bytes as_block(std::uint16_t tag, std::uint16_t status, std::uint16_t mark, const char *magic) {
  bytes block(16, 0);
  std::memcpy(block.data(), magic, 4);
  put_le(block, 4, mark, 2);
  put_le(block, 6, tag, 2);
  put_le(block, 8, status, 2);
  return block;
}

bytes tc_block(std::uint8_t dir, std::uint32_t length) {
  bytes block(16, 0);
  std::memcpy(block.data(), " TC ", 4);
  block[4] = 16;
  block[5] = dir;
  put_le(block, 8, length, 4);
  return block;
}

bytes ac_bytes(std::uint16_t cmd, std::uint16_t tag, const bytes &params) {
  bytes block(32, 0);
  std::memcpy(block.data(), " AC ", 4);
  put_le(block, 4, cmd, 2);
  put_le(block, 6, tag, 2);
  std::copy_n(params.begin(), std::min<size_t>(params.size(), 24), block.begin() + 8);
  return block;
}

class fake_bulk_device::file final : public compat::device_file {
 public:
  explicit file(fake_bulk_device &device) : device_(device) {}
  bool ioctl(DWORD code, const void *, DWORD, void *out, DWORD out_size, DWORD *returned) override {
    *returned = 0;
    auto *data = static_cast<std::uint8_t *>(out);
    if (code == IOCTL_PKG_BULK_OUT) return device_.out(data, out_size, returned);
    if (code == IOCTL_PKG_BULK_IN) return device_.in(data, out_size, returned);
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }

 private:
  fake_bulk_device &device_;
};

fake_bulk_device::fake_bulk_device(std::string path) : path_(std::move(path)) {
  namespace_id_ = compat::register_device_namespace(
      path_, [this](const std::string &opened, DWORD, DWORD, DWORD &error) -> std::unique_ptr<compat::device_file> {
        if (opened.size() != path_.size()) {
          error = ERROR_FILE_NOT_FOUND;
          return nullptr;
        }
        return std::make_unique<file>(*this);
      });
}

fake_bulk_device::~fake_bulk_device() { compat::unregister_device_namespace(namespace_id_); }

void fake_bulk_device::script_in(bytes data) {
  std::lock_guard<std::mutex> guard(lock_);
  scripted_.push_back(std::move(data));
}

void fake_bulk_device::set_faults(const fake_faults_s &faults) {
  std::lock_guard<std::mutex> guard(lock_);
  faults_ = faults;
}

std::vector<bytes> fake_bulk_device::outs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return outs_;
}

int fake_bulk_device::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void fake_bulk_device::queue_ts() {
  pending_in_.push_back(
      ts_block(static_cast<std::uint32_t>(faults_.ts_tag), faults_.ts_state, faults_.ts_bad_magic ? " TX " : " TS "));
}

bool fake_bulk_device::out(const std::uint8_t *data, std::uint32_t size, DWORD *done) {
  std::lock_guard<std::mutex> guard(lock_);
  ++requests_;
  if (faults_.fail_calls) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  if (faults_.stall_out) return true;  // success with 0 bytes, as the driver completes a stalled OUT
  outs_.emplace_back(data, data + size);
  *done = size;
  if (expect_out_data_) {
    expect_out_data_ = false;
    if (size == out_data_length_) queue_ts();
    return true;
  }
  if (size == 16 && std::memcmp(data, " TC ", 4) == 0) {
    const std::uint32_t length = get_le(data + 8, 4);
    if (data[5] == USBLINK_DIR_IN) {
      bytes phase;
      if (!scripted_.empty()) {
        phase = std::move(scripted_.front());
        scripted_.pop_front();
      }
      phase.resize(length, 0);
      pending_in_.push_back(std::move(phase));  // an empty phase is a zero-length packet
      queue_ts();
    } else {
      expect_out_data_ = true;
      out_data_length_ = length;
    }
  }
  return true;
}

bool fake_bulk_device::in(std::uint8_t *data, std::uint32_t size, DWORD *done) {
  std::lock_guard<std::mutex> guard(lock_);
  ++requests_;
  if (faults_.fail_calls) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  if (pending_in_.empty()) {
    // A silent device would leave the request waiting; here it ends at once with nothing.
    return true;
  }
  bytes next = std::move(pending_in_.front());
  pending_in_.pop_front();
  size_t count = std::min<size_t>(next.size(), size);
  if (faults_.short_in >= 0) count = std::min<size_t>(count, static_cast<size_t>(faults_.short_in));
  if (count) std::memcpy(data, next.data(), count);
  *done = static_cast<DWORD>(count);
  return true;
}

}  // namespace transport_test
