// The one video format the pin offers: bottom-up 24-bit RGB in a VIDEOINFOHEADER.
#pragma once

#include <dshow.h>

#include <cstdint>

namespace platform::vcam {

// The pin runs at most this many frames per second (a period of at least 1 ms) and at least 1.
inline constexpr int max_pin_fps = 1000;
inline constexpr REFERENCE_TIME units_per_second = 10000000;

// Bytes of one row of a bottom-up RGB24 picture: width x 3 rounded up to a multiple of 4, as
// every reader of a DIB steps from row to row.
int64_t rgb24_row_bytes(int width);

// Bytes of one bottom-up RGB24 picture: height rows of rgb24_row_bytes(width) each.
int64_t rgb24_image_bytes(int width, int height);

// Fills *type with a task-allocated VIDEOINFOHEADER format block; fps 0 or less means 30.
// False (and *type cleared) when the format block cannot be allocated.
bool build_rgb24_media_type(int width, int height, int fps, AM_MEDIA_TYPE *type);

// A task-allocated AM_MEDIA_TYPE with its format block, or null.
AM_MEDIA_TYPE *new_rgb24_media_type(int width, int height, int fps);

// Frees the format block and releases pUnk, clearing both; the structure stays.
void free_media_type_format(AM_MEDIA_TYPE *type);

// What QueryAccept takes: video, RGB24, VIDEOINFOHEADER format with a format block.
bool is_acceptable_type(const AM_MEDIA_TYPE *type);

// What SetFormat takes: an acceptable type whose block holds a whole VIDEOINFOHEADER with
// 24 bits per pixel, uncompressed, a valid frame size and a positive frame time of at least
// one frame a second. Gives the size and the (bounded) rate.
bool read_settable_format(const AM_MEDIA_TYPE *type, int &width, int &height, int &fps);

// Rate the pin works with: 1..max_pin_fps, 30 for 0 or less.
int bounded_fps(int fps);

}  // namespace platform::vcam
