// A recording output for tests: the container's bytes go into memory (seekable, as a file), a
// "disk full" switch makes every later byte write fail, and a gate can hold the packet writes of
// the encode thread until the test lets them go.
#pragma once

#include "core/rec/mux_output.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace rec_test {

class test_mux_output final : public core::rec::mux_output_i {
 public:
  int open(AVIOContext **io, const QByteArray &path) override;
  int close(AVIOContext **io) override;
  int write_packet(AVFormatContext *format, AVPacket *packet) override;

  // From now on every byte write fails with "no space left on device".
  void fill_disk() { disk_full_ = true; }
  // Packet writes wait from the next one on until release(); entered() tells that one waits.
  void hold() { held_ = true; }
  void release();
  bool wait_entered(int timeout_ms);

  bool opened() const { return opened_; }
  bool closed() const { return closed_; }
  QByteArray bytes() const;

 private:
  static int write_bytes(void *opaque, uint8_t *buffer, int size);
  static int64_t seek(void *opaque, int64_t offset, int whence);

  mutable std::mutex lock_;
  std::condition_variable changed_;
  QByteArray file_;
  qint64 position_ = 0;
  std::atomic<bool> disk_full_{false};
  bool held_ = false;
  bool entered_ = false;
  std::atomic<bool> opened_{false};
  std::atomic<bool> closed_{false};
};

}  // namespace rec_test
