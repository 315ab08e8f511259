#include "virtual_camera_shared_memory_reader.h"

#include "frame_block.h"
#include "virtual_camera_shared_memory.h"

namespace platform::vcam {

virtual_camera_shared_memory_reader::~virtual_camera_shared_memory_reader() { close(); }

bool virtual_camera_shared_memory_reader::open(bool present_frame_is_new) {
  close();
  section_ = OpenFileMappingW(FILE_MAP_READ, FALSE, SHARED_MEMORY_NAME_W);
  if (!section_) return false;
  view_ = MapViewOfFile(section_, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(shared_mapping_size));
  if (!view_) {
    CloseHandle(section_);
    section_ = nullptr;
    return false;
  }
  if (!frame_block::has_valid_header(view_)) {
    close();
    return false;
  }
  last_counter_ = present_frame_is_new ? 0 : frame_block::frame_counter(view_);
  return true;
}

void virtual_camera_shared_memory_reader::close() {
  if (view_) {
    UnmapViewOfFile(view_);
    view_ = nullptr;
  }
  if (section_) {
    CloseHandle(section_);
    section_ = nullptr;
  }
  last_counter_ = 0;
}

bool virtual_camera_shared_memory_reader::is_producer_active() const {
  return view_ && frame_block::is_producer_active(view_);
}

bool virtual_camera_shared_memory_reader::query_current_format(int &width, int &height, int &fps) const {
  return view_ && frame_block::query_format(view_, width, height, fps);
}

bool virtual_camera_shared_memory_reader::read_frame(std::vector<uint8_t> &pixels, int &width, int &height, int &fps) {
  return view_ && frame_block::read_new_frame(view_, last_counter_, pixels, width, height, fps);
}

bool virtual_camera_shared_memory_reader::has_new_frame() const {
  frame_block::frame_announcement_s frame;
  return view_ && frame_block::announced_frame(view_, last_counter_, frame);
}

}  // namespace platform::vcam
