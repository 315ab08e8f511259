/*
 * Serves a scripted USB device to code that opens device paths and issues ioctls. The constructor
 * registers path_ as a namespace, each successful open creates a file object, and that object
 * forwards the two bulk codes to out() and in() of its owner. Replies leave a queue in script
 * order, while OUTs and counters accumulate for the tests to read. One mutex guards all of this,
 * and the file objects hold a plain reference, so the device must outlive them.
 */
#include "cbw_fake_device.h"

#include <errhandlingapi.h>
#include <ruvel_ioctl.h>
#include <winerror.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace burn_test {

// Both words go in little-endian, the signature at bytes 0 to 3 and the check code at 8 to 11;
// bytes 4 to 7 stay zero. A check code of 0xC0DEC0DE is stored as DE C0 DE C0.
bytes csw(std::uint8_t status, std::uint32_t signature, std::uint32_t check_code) {
  bytes block(13, 0);
  for (int i = 0; i < 4; ++i) {
    block[i] = static_cast<std::uint8_t>(signature >> (8 * i));
    block[8 + i] = static_cast<std::uint8_t>(check_code >> (8 * i));
  }
  block[12] = status;
  return block;
}

// Reads from the highest byte down. at() throws when the block is too short, so a test never reads
// past its end.
std::uint32_t le32(const bytes &data, size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | data.at(at + i);
  return value;
}

std::uint64_t le64(const bytes &data, size_t at) { return le32(data, at) | std::uint64_t{le32(data, at + 4)} << 32; }

class cbw_fake_device::file final : public compat::device_file {
 public:
  explicit file(cbw_fake_device &device) : device_(device) {}
  ~file() override {
    std::lock_guard<std::mutex> guard(device_.lock_);
    ++device_.closes_;
  }
  bool ioctl(DWORD code, const void *, DWORD, void *out, DWORD out_size, DWORD *returned) override {
    *returned = 0;
    // Both directions pass their data through the output buffer; for a bulk OUT it is the source
    // of the bytes.
    auto *data = static_cast<std::uint8_t *>(out);
    if (code == IOCTL_PKG_BULK_OUT) return device_.out(data, out_size, returned);
    if (code == IOCTL_PKG_BULK_IN) return device_.in(data, out_size, returned);
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }

 private:
  cbw_fake_device &device_;
};

cbw_fake_device::cbw_fake_device(std::string path) : path_(std::move(path)) {
  namespace_id_ = compat::register_device_namespace(
      path_, [this](const std::string &opened, DWORD, DWORD, DWORD &error) -> std::unique_ptr<compat::device_file> {
        if (opened.size() != path_.size()) {
          error = ERROR_FILE_NOT_FOUND;
          return nullptr;
        }
        std::lock_guard<std::mutex> guard(lock_);
        ++opens_;
        return std::make_unique<file>(*this);
      });
}

cbw_fake_device::~cbw_fake_device() { compat::unregister_device_namespace(namespace_id_); }

void cbw_fake_device::script(bytes reply) {
  std::lock_guard<std::mutex> guard(lock_);
  replies_.push_back(std::move(reply));
}

std::vector<bytes> cbw_fake_device::outs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return outs_;
}

std::vector<bytes> cbw_fake_device::blocks() const {
  std::vector<bytes> found;
  // outs() takes lock_ itself and returns a copy. Holding the lock here as well would deadlock,
  // since std::mutex is not recursive.
  for (const bytes &out : outs())
    if (out.size() == 31) found.push_back(out);
  return found;
}

int cbw_fake_device::opens() const {
  std::lock_guard<std::mutex> guard(lock_);
  return opens_;
}

int cbw_fake_device::closes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return closes_;
}

int cbw_fake_device::unanswered() const {
  std::lock_guard<std::mutex> guard(lock_);
  return unanswered_;
}

bool cbw_fake_device::out(const std::uint8_t *data, DWORD size, DWORD *done) {
  std::lock_guard<std::mutex> guard(lock_);
  outs_.emplace_back(data, data + size);
  *done = size;
  return true;
}

bool cbw_fake_device::in(std::uint8_t *data, DWORD size, DWORD *done) {
  std::lock_guard<std::mutex> guard(lock_);
  if (replies_.empty()) {
    // A real device would leave the request waiting; here it fails at once.
    ++unanswered_;
    SetLastError(ERROR_SEM_TIMEOUT);
    return false;
  }
  bytes reply = std::move(replies_.front());
  replies_.pop_front();
  // The whole reply has already left the queue, so bytes beyond the requested size are dropped and
  // not kept for the next IN.
  DWORD count = std::min<DWORD>(size, static_cast<DWORD>(reply.size()));
  if (count) std::memcpy(data, reply.data(), count);
  *done = count;
  return true;
}

}  // namespace burn_test
