// The virtual camera as the core sees it: registration of the DirectShow filter that other
// programs open as "Velk Virtual Camera", and the frames it shows them. No operation throws or
// logs; each answers with its result.
#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <memory>

namespace platform::vcam {

struct virtual_camera_capabilities_s {
  bool supported = false;
  bool install_required = false;
  bool installed = false;
  bool running = false;
  QString display_name;
  int max_width = 0;
  int max_height = 0;
};

// Pixel layouts push_frame accepts.
enum pixel_kind_e : int {
  pixel_kind_rgb24 = 1,  // 3 bytes R, G, B
  pixel_kind_rgbx = 2,   // 4 bytes R, G, B, unused
  pixel_kind_bgrx = 3,   // 4 bytes B, G, R, unused
};

class virtual_camera_i {
 public:
  virtual ~virtual_camera_i() = default;
  // Registers the filter unless it already is; true when it is registered afterwards.
  virtual bool install() = 0;
  // Stops and unregisters the filter; true when it is no longer registered.
  virtual bool uninstall() = 0;
  // The size and rate to announce; false (nothing changed) for a size the block cannot carry.
  virtual bool configure(int width, int height, int fps) = 0;
  virtual bool start() = 0;
  virtual void stop() = 0;
  // Publishes one frame; stride 0 or less means rows packed one after another.
  virtual bool push_frame(const uint8_t *data, int width, int height, int pixel_kind, int stride) = 0;
  virtual bool is_running() = 0;
  virtual virtual_camera_capabilities_s capabilities() = 0;
};

// The Windows implementation, owned by the caller.
std::unique_ptr<virtual_camera_i> make_virtual_camera();

}  // namespace platform::vcam

Q_DECLARE_METATYPE(platform::vcam::virtual_camera_capabilities_s)
