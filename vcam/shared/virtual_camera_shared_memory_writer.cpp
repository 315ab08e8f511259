#include "virtual_camera_shared_memory_writer.h"

#include "frame_block.h"
#include "virtual_camera_shared_memory.h"

namespace platform::vcam {

virtual_camera_shared_memory_writer::~virtual_camera_shared_memory_writer() { close(); }

bool virtual_camera_shared_memory_writer::open(int width, int height, int fps) {
  close();
  if (!is_valid_resolution(width, height)) return false;
  width_ = width;
  height_ = height;
  fps_ = effective_fps(fps);
  section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                static_cast<DWORD>(shared_mapping_size), SHARED_MEMORY_NAME_W);
  if (!section_) return false;
  view_ = MapViewOfFile(section_, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(shared_mapping_size));
  if (!view_) {
    CloseHandle(section_);
    section_ = nullptr;
    return false;
  }
  mapping_size_ = shared_mapping_size;
  frame_block::initialise(view_, width_, height_, fps_);
  return true;
}

bool virtual_camera_shared_memory_writer::write_frame(const unsigned char *pixels, int width, int height) {
  if (!view_ || !pixels) return false;
  return frame_block::publish(view_, pixels, width, height, width_, height_);
}

void virtual_camera_shared_memory_writer::close() {
  if (view_) {
    frame_block::mark_producer_inactive(view_);
    UnmapViewOfFile(view_);
    view_ = nullptr;
    mapping_size_ = 0;
  }
  if (section_) {
    CloseHandle(section_);
    section_ = nullptr;
  }
}

}  // namespace platform::vcam
