// Media types of the device host's devices, as a USB camera driver and a wave input driver offer
// them: one video type per frame size and compression with its default frame interval and the
// interval range in the capabilities; one PCM type per audio format.
#include "dshow/dshow_capture_internal.h"

#include <dvdmedia.h>

#include <algorithm>
#include <cstring>

namespace compat::dshow {

namespace {

// Packs the first four characters with the first in the lowest byte, padding shorter names with
// spaces and ignoring anything longer. "YUY2" becomes 0x32595559. The cast to unsigned char keeps
// characters above 127 from spreading sign bits over the other bytes.
DWORD fourcc_of(const std::string &subtype) {
  DWORD value = 0;
  for (size_t i = 0; i < 4; ++i)
    value |= static_cast<DWORD>(i < subtype.size() ? static_cast<unsigned char>(subtype[i]) : ' ') << (8 * i);
  return value;
}

// Subtypes derived from a four-character code differ only in Data1, so any of them can serve as
// the template; MJPG is used here.
GUID subtype_guid(DWORD fourcc) {
  GUID guid = MEDIASUBTYPE_MJPG;
  guid.Data1 = fourcc;
  return guid;
}

// Bits per pixel as the drivers report them in the bitmap header.
WORD bit_count_of(const std::string &subtype) {
  // These values also drive the image size: a 640 by 480 picture takes 614400 bytes as YUY2 and
  // 460800 as NV12. Every other subtype, compressed ones included, is counted at 24 bits.
  if (subtype == "YUY2") return 16;
  if (subtype == "NV12") return 12;
  return 24;
}

// Copies the raw bytes of a structure, so T must be a plain structure without owning members.
template <typename T>
std::vector<BYTE> bytes_of(const T &value) {
  std::vector<BYTE> out(sizeof(T));
  memcpy(out.data(), &value, sizeof(T));
  return out;
}

}  // namespace

// Keeps the host's order, which matters because the first entry is the pin's format until another
// is set, and GetStreamCaps indexes the same list.
std::vector<pin_format_s> camera_pin_formats(const compat::devhost::camera_s &camera) {
  std::vector<pin_format_s> out;
  for (const auto &format : camera.formats) {
    // The interval list must not be empty: front() and the dereferenced minimum and maximum below
    // depend on it.
    if (format.width <= 0 || format.height <= 0 || format.intervals.empty()) continue;
    DWORD fourcc = fourcc_of(format.subtype);
    bool compressed = format.subtype == "MJPG" || format.subtype == "H264";
    BITMAPINFOHEADER bitmap{};
    bitmap.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.biWidth = format.width;
    bitmap.biHeight = format.height;
    bitmap.biPlanes = 1;
    bitmap.biBitCount = bit_count_of(format.subtype);
    bitmap.biCompression = fourcc;
    // Multiplied before dividing by 8, so that the 12 bits of NV12 are not rounded to whole bytes
    // per pixel.
    bitmap.biSizeImage = static_cast<DWORD>(format.width) * static_cast<DWORD>(format.height) * bitmap.biBitCount / 8;
    // The first interval is the default; the list need not be sorted, so the extremes are searched
    // for separately.
    int64_t default_interval = format.intervals.front();
    int64_t shortest = *std::min_element(format.intervals.begin(), format.intervals.end());
    int64_t longest = *std::max_element(format.intervals.begin(), format.intervals.end());
    RECT whole{0, 0, format.width, format.height};
    // Intervals count 100-nanosecond units, 10000000 to the second. A picture of 614400 bytes
    // every 400000 units gives 122880000 bits per second. The product needs 64 bits, and an
    // interval of zero or less yields 0 instead of a division by it.
    DWORD bit_rate = default_interval > 0 ? static_cast<DWORD>(static_cast<uint64_t>(bitmap.biSizeImage) * 8 *
                                                               10000000 / static_cast<uint64_t>(default_interval))
                                          : 0;

    pin_format_s type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = subtype_guid(fourcc);
    type.fixed_size = !compressed;
    // H264 frames can depend on earlier ones; the other subtypes are declared as independent
    // frames.
    type.temporal_compression = format.subtype == "H264";
    // Compressed frames vary in length, which a sample size of 0 expresses.
    type.sample_size = compressed ? 0 : bitmap.biSizeImage;
    if (format.video_info2) {
      VIDEOINFOHEADER2 info{};
      info.rcSource = whole;
      info.rcTarget = whole;
      info.dwBitRate = bit_rate;
      info.AvgTimePerFrame = default_interval;
      // The aspect ratio is that of the frame itself, which means square pixels.
      info.dwPictAspectRatioX = static_cast<DWORD>(format.width);
      info.dwPictAspectRatioY = static_cast<DWORD>(format.height);
      info.bmiHeader = bitmap;
      type.formattype = FORMAT_VideoInfo2;
      type.format = bytes_of(info);
    } else {
      VIDEOINFOHEADER info{};
      info.rcSource = whole;
      info.rcTarget = whole;
      info.dwBitRate = bit_rate;
      info.AvgTimePerFrame = default_interval;
      info.bmiHeader = bitmap;
      type.formattype = FORMAT_VideoInfo;
      type.format = bytes_of(info);
    }

    VIDEO_STREAM_CONFIG_CAPS caps{};
    caps.guid = type.formattype;
    caps.InputSize = SIZE{format.width, format.height};
    // Minimum and maximum coincide because the entry stands for one frame size, with no cropping
    // or scaling.
    caps.MinCroppingSize = caps.MaxCroppingSize = caps.InputSize;
    caps.MinOutputSize = caps.MaxOutputSize = caps.InputSize;
    caps.CropGranularityX = caps.CropGranularityY = 1;
    caps.CropAlignX = caps.CropAlignY = 1;
    caps.OutputGranularityX = caps.OutputGranularityY = 1;
    caps.MinFrameInterval = shortest;
    caps.MaxFrameInterval = longest;
    // The longest interval gives the lowest rate. It is raised to at least 1 to avoid dividing by
    // zero, and the result is capped at the largest value a LONG holds.
    caps.MinBitsPerSecond =
        static_cast<LONG>(std::min<uint64_t>(0x7FFFFFFF, static_cast<uint64_t>(bitmap.biSizeImage) * 8 * 10000000 /
                                                             static_cast<uint64_t>(std::max<int64_t>(longest, 1))));
    // The shortest interval gives the highest rate. NV12 at 3840 by 2160 every 333333 units comes
    // to nearly 3 billion bits per second, so here the cap applies.
    caps.MaxBitsPerSecond =
        static_cast<LONG>(std::min<uint64_t>(0x7FFFFFFF, static_cast<uint64_t>(bitmap.biSizeImage) * 8 * 10000000 /
                                                             static_cast<uint64_t>(std::max<int64_t>(shortest, 1))));
    type.caps = bytes_of(caps);
    out.push_back(std::move(type));
  }
  return out;
}

std::vector<pin_format_s> microphone_pin_formats(const compat::devhost::microphone_s &microphone) {
  std::vector<pin_format_s> out;
  for (const auto &format : microphone.formats) {
    // Incomplete formats are left out, so the list can end up empty.
    if (format.channels <= 0 || format.sample_rate <= 0 || format.bits <= 0) continue;
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(format.channels);
    wave.nSamplesPerSec = static_cast<DWORD>(format.sample_rate);
    wave.wBitsPerSample = static_cast<WORD>(format.bits);
    // Bytes for one sample across all channels: two channels of 16 bits give 4, and at 48000
    // samples per second the next line gives 192000 bytes.
    wave.nBlockAlign = static_cast<WORD>(format.channels * format.bits / 8);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    pin_format_s type;
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.formattype = FORMAT_WaveFormatEx;
    // fixed_size keeps its default of true, which fits PCM because each block has this same size.
    type.sample_size = wave.nBlockAlign;
    // cbSize stays 0, as plain PCM has no extra data after the structure.
    type.format = bytes_of(wave);
    AUDIO_STREAM_CONFIG_CAPS caps{};
    caps.guid = MEDIATYPE_Audio;
    // Each entry describes one exact format, so the ranges here and below collapse to single
    // values.
    caps.MinimumChannels = caps.MaximumChannels = wave.nChannels;
    caps.ChannelsGranularity = 1;
    caps.MinimumBitsPerSample = caps.MaximumBitsPerSample = wave.wBitsPerSample;
    caps.BitsPerSampleGranularity = 8;
    caps.MinimumSampleFrequency = caps.MaximumSampleFrequency = wave.nSamplesPerSec;
    caps.SampleFrequencyGranularity = 1;
    type.caps = bytes_of(caps);
    out.push_back(std::move(type));
  }
  return out;
}

}  // namespace compat::dshow
