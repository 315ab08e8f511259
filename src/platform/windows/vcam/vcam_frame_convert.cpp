#include "platform/windows/vcam/vcam_frame_convert.h"

#include "platform/virtual_camera_i.h"

#include <libyuv/convert_from_argb.h>

#include <cstring>

namespace platform::vcam {

bool convert_to_rgb24(const uint8_t *data, int width, int height, int pixel_kind, int stride,
                      std::vector<uint8_t> &out) {
  if (!data || width <= 0 || height <= 0) return false;
  const int input_pixel_bytes = pixel_kind == pixel_kind_rgb24 ? 3 : 4;
  if (pixel_kind < pixel_kind_rgb24 || pixel_kind > pixel_kind_bgrx) return false;
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  const int input_row = width * input_pixel_bytes;
  if (stride > 0 && stride < input_row) return false;
  const int source_stride = stride > 0 ? stride : input_row;
  out.resize(row_bytes * static_cast<size_t>(height));

  switch (pixel_kind) {
    case pixel_kind_rgb24:
      if (source_stride == input_row) {
        std::memcpy(out.data(), data, out.size());
      } else {
        for (int row = 0; row < height; ++row) {
          std::memcpy(out.data() + row * row_bytes, data + static_cast<size_t>(row) * source_stride, row_bytes);
        }
      }
      return true;
    // libyuv names layouts by the little-endian word: its "ARGB" is B, G, R, A in memory, its
    // "RGB24" B, G, R and its "RAW" R, G, B. Keeping the byte order of the first three bytes turns
    // R, G, B, X into R, G, B; reversing it turns B, G, R, X into R, G, B.
    case pixel_kind_rgbx:
      return libyuv::ARGBToRGB24(data, source_stride, out.data(), static_cast<int>(row_bytes), width, height) == 0;
    case pixel_kind_bgrx:
      return libyuv::ARGBToRAW(data, source_stride, out.data(), static_cast<int>(row_bytes), width, height) == 0;
  }
  return false;
}

}  // namespace platform::vcam
