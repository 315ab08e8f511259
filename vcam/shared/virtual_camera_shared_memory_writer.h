// Producer side of the frame block: the camera application opens it with the size and rate it
// announces and publishes each frame with the next frame number.
#pragma once

#include <windows.h>

#include <cstdint>

namespace platform::vcam {

class virtual_camera_shared_memory_writer {
 public:
  virtual_camera_shared_memory_writer() = default;
  ~virtual_camera_shared_memory_writer();
  virtual_camera_shared_memory_writer(const virtual_camera_shared_memory_writer &) = delete;
  virtual_camera_shared_memory_writer &operator=(const virtual_camera_shared_memory_writer &) = delete;

  // Creates (or opens) the named block, maps all of it and writes a fresh header: producer active,
  // frame counter 0, pixels of that size cleared. fps 0 or less announces 30. Closes any block held
  // before; false (holding nothing) for an invalid size or when the block cannot be mapped.
  bool open(int width, int height, int fps);

  // Publishes one packed R, G, B frame (top row first, width x 3 bytes a row) of the given size,
  // which becomes the block's size. A size that is not valid is refused: nothing is published and
  // the block keeps its size, pixels and counter (the buffer holds that size and nothing more).
  bool write_frame(const unsigned char *pixels, int width, int height);

  // Marks the producer inactive and releases the block; readers keep the last frame.
  void close();

  bool is_open() const { return view_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  int fps() const { return fps_; }

 private:
  HANDLE section_ = nullptr;
  void *view_ = nullptr;
  uint64_t mapping_size_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t fps_ = 30;
};

}  // namespace platform::vcam
