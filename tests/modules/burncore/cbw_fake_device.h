// A burn-mode device behind the driver's two bulk control codes, served in the test's process:
// it records every bulk OUT, answers each bulk IN with the next reply a test scripted (a reply
// shorter than the request is a short packet), and counts the opens and closes of its path.
#pragma once

#include <compat/device_files.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace burn_test {

using bytes = std::vector<std::uint8_t>;

// A 13-byte status block.
bytes csw(std::uint8_t status, std::uint32_t signature = 0, std::uint32_t check_code = 0);

class cbw_fake_device {
 public:
  explicit cbw_fake_device(std::string path);
  ~cbw_fake_device();
  cbw_fake_device(const cbw_fake_device &) = delete;
  cbw_fake_device &operator=(const cbw_fake_device &) = delete;

  const std::string &path() const { return path_; }
  // The next bulk IN answers with these bytes (fewer than asked: a short packet).
  void script(bytes reply);
  // Every bulk OUT received, in order.
  std::vector<bytes> outs() const;
  // The command blocks (31-byte OUTs) received, in order.
  std::vector<bytes> blocks() const;
  int opens() const;
  int closes() const;
  // Bulk IN requests that found nothing scripted (they fail).
  int unanswered() const;

 private:
  class file;
  bool out(const std::uint8_t *data, DWORD size, DWORD *done);
  bool in(std::uint8_t *data, DWORD size, DWORD *done);

  std::string path_;
  int namespace_id_ = 0;
  mutable std::mutex lock_;
  std::deque<bytes> replies_;
  std::vector<bytes> outs_;
  int opens_ = 0;
  int closes_ = 0;
  int unanswered_ = 0;
};

std::uint32_t le32(const bytes &data, size_t at);
std::uint64_t le64(const bytes &data, size_t at);

}  // namespace burn_test
