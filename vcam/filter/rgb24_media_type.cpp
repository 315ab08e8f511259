#include "rgb24_media_type.h"

#include "virtual_camera_shared_memory.h"

#include "com_guards.h"

#include <cstring>
#include <cstdlib>
#include <utility>

namespace platform::vcam {

int64_t rgb24_row_bytes(int width) { return (static_cast<int64_t>(width) * 3 + 3) & ~int64_t{3}; }

int64_t rgb24_image_bytes(int width, int height) { return rgb24_row_bytes(width) * static_cast<int64_t>(height); }

int bounded_fps(int fps) {
  if (fps <= 0) return default_fps;
  return fps > max_pin_fps ? max_pin_fps : fps;
}

bool build_rgb24_media_type(int width, int height, int fps, AM_MEDIA_TYPE *type) {
  std::memset(type, 0, sizeof(*type));
  if (fps <= 0) fps = default_fps;
  auto *info = static_cast<VIDEOINFOHEADER *>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  if (!info) return false;
  std::memset(info, 0, sizeof(*info));
  int64_t image = rgb24_image_bytes(width, height);
  uint64_t bit_rate = static_cast<uint64_t>(image) * static_cast<uint64_t>(fps) * 8u;
  info->dwBitRate = bit_rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(bit_rate);
  info->dwBitErrorRate = 0;
  info->AvgTimePerFrame = units_per_second / fps;
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;  // positive: rows bottom-up
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 24;
  info->bmiHeader.biCompression = BI_RGB;
  info->bmiHeader.biSizeImage = static_cast<DWORD>(image);

  type->majortype = MEDIATYPE_Video;
  type->subtype = MEDIASUBTYPE_RGB24;
  type->bFixedSizeSamples = TRUE;
  type->bTemporalCompression = FALSE;
  type->lSampleSize = static_cast<ULONG>(image);
  type->formattype = FORMAT_VideoInfo;
  type->pUnk = nullptr;
  type->cbFormat = sizeof(VIDEOINFOHEADER);
  type->pbFormat = reinterpret_cast<BYTE *>(info);
  return true;
}

AM_MEDIA_TYPE *new_rgb24_media_type(int width, int height, int fps) {
  auto *type = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return nullptr;
  if (!build_rgb24_media_type(width, height, fps, type)) {
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}

void free_media_type_format(AM_MEDIA_TYPE *type) {
  if (!type) return;
  if (type->cbFormat != 0 || type->pbFormat) {
    CoTaskMemFree(type->pbFormat);
    type->cbFormat = 0;
    type->pbFormat = nullptr;
  }
  // The type's reference to its object goes with the holder.
  win_com::com_ptr<IUnknown>::attach(std::exchange(type->pUnk, nullptr));
}

bool is_acceptable_type(const AM_MEDIA_TYPE *type) {
  return type && IsEqualGUID(type->majortype, MEDIATYPE_Video) && IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24) &&
         IsEqualGUID(type->formattype, FORMAT_VideoInfo) && type->pbFormat != nullptr;
}

bool read_settable_format(const AM_MEDIA_TYPE *type, int &width, int &height, int &fps) {
  if (!is_acceptable_type(type) || type->cbFormat < sizeof(VIDEOINFOHEADER)) return false;
  VIDEOINFOHEADER info;
  std::memcpy(&info, type->pbFormat, sizeof(info));
  const BITMAPINFOHEADER &bitmap = info.bmiHeader;
  if (bitmap.biBitCount != 24 || bitmap.biCompression != BI_RGB) return false;
  if (bitmap.biHeight == INT32_MIN) return false;
  int w = bitmap.biWidth;
  int h = std::abs(bitmap.biHeight);
  if (!is_valid_resolution(w, h)) return false;
  if (info.AvgTimePerFrame <= 0) return false;
  REFERENCE_TIME rate = units_per_second / info.AvgTimePerFrame;
  if (rate < 1) return false;
  width = w;
  height = h;
  fps = rate > max_pin_fps ? max_pin_fps : static_cast<int>(rate);
  return true;
}

}  // namespace platform::vcam
