// The latest published frame and a generation that rises by one per publish. The pipeline
// writes on its thread; the preview, the recorder, snapshots and the device manager copy from
// any thread. A copy shares the pixel bytes, so readers hold the lock only for the copy.
#pragma once

#include "core/av/video_frame.h"

#include <QSize>

#include <shared_mutex>

namespace core::av {

class frame_store {
 public:
  struct latest_s {
    video_frame_s frame;
    quint64 generation = 0;
  };
  struct info_s {
    QSize size{0, 0};
    qint64 bytes = 0;
    quint64 generation = 0;
    bool valid = false;
  };

  void write(video_frame_s &&frame);
  latest_s copy_latest() const;
  // Size and byte count of the stored frame when it is valid (the encoded size when known).
  info_s latest_frame_info() const;
  quint64 generation() const;

 private:
  // A standard lock: a thread checker sees the writer's and the readers' hold on it.
  mutable std::shared_mutex lock_;
  video_frame_s frame_;
  quint64 generation_ = 0;
};

}  // namespace core::av
