// Reading a camera's capture formats from its capture pin, and choosing among them.
#include "platform/windows/devices/dshow_capability_enumerator.h"

#include "logger/logger.h"
#include "platform/windows/devices/dshow_device_enumerator.h"
#include "platform/windows/devices/dshow_directshow_extras.h"

#include <QMap>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace platform {

namespace {

// The number doubles as a rank: a lower one is preferred, and callers skip kinds above 1, which
// leaves MJPEG and H.264.
int kind_of(const GUID &subtype) {
  if (IsEqualGUID(subtype, MEDIASUBTYPE_MJPG)) return 0;
  if (IsEqualGUID(subtype, MEDIASUBTYPE_H264)) return 1;
  if (IsEqualGUID(subtype, MEDIASUBTYPE_YUY2)) return 2;
  return 3;
}

void delete_media_type(AM_MEDIA_TYPE *type) {
  if (!type) return;
  // The format block and the object reference are reached through the record, so the record itself
  // is freed last.
  if (type->pbFormat) CoTaskMemFree(type->pbFormat);
  win_com::com_ptr<IUnknown>::attach(type->pUnk).reset();
  CoTaskMemFree(type);
}

// A media type that a pin or a stream configuration allocated for the caller.
struct media_type_deleter {
  void operator()(AM_MEDIA_TYPE *type) const { delete_media_type(type); }
};
using media_type_ptr = std::unique_ptr<AM_MEDIA_TYPE, media_type_deleter>;

// The bitmap header of a video format block, or null for any other block.
const BITMAPINFOHEADER *bitmap_of(const AM_MEDIA_TYPE *type) {
  if (!type->pbFormat) return nullptr;
  // The length test keeps the cast from reading past a format block that is shorter than its
  // declared type.
  if (IsEqualGUID(type->formattype, FORMAT_VideoInfo) && type->cbFormat >= sizeof(VIDEOINFOHEADER))
    return &reinterpret_cast<const VIDEOINFOHEADER *>(type->pbFormat)->bmiHeader;
  if (IsEqualGUID(type->formattype, FORMAT_VideoInfo2) && type->cbFormat >= sizeof(VIDEOINFOHEADER2))
    return &reinterpret_cast<const VIDEOINFOHEADER2 *>(type->pbFormat)->bmiHeader;
  return nullptr;
}

// Call this only after bitmap_of() returned a header for the same type. It repeats none of those
// checks and treats anything but FORMAT_VideoInfo as a VIDEOINFOHEADER2.
REFERENCE_TIME average_time_per_frame(const AM_MEDIA_TYPE *type) {
  if (IsEqualGUID(type->formattype, FORMAT_VideoInfo))
    return reinterpret_cast<const VIDEOINFOHEADER *>(type->pbFormat)->AvgTimePerFrame;
  return reinterpret_cast<const VIDEOINFOHEADER2 *>(type->pbFormat)->AvgTimePerFrame;
}

// The first output pin that offers a video media type.
win_com::com_ptr<IPin> find_capture_pin(IBaseFilter *filter) {
  win_com::com_ptr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.put())) || !pins) return {};
  win_com::com_ptr<IPin> pin;
  while (pins->Next(1, pin.put(), nullptr) == S_OK) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    // The direction starts as input, and a pin whose direction cannot be read is skipped like an
    // input pin.
    if (!pin || FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
    win_com::com_ptr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.put())) || !types) continue;
    AM_MEDIA_TYPE *raw_type = nullptr;
    while (types->Next(1, &raw_type, nullptr) == S_OK) {
      // The exchange hands the type to its owner and nulls the raw pointer, so each type is freed
      // once and the next call starts from null.
      media_type_ptr type(std::exchange(raw_type, nullptr));
      if (type && IsEqualGUID(type->majortype, MEDIATYPE_Video)) return pin;
    }
  }
  return {};
}

// Appends one record for each stream capability with a usable video size; entries that cannot be
// read are skipped and do not end the loop.
void read_capabilities(IAMStreamConfig *config, QList<video_capability_s> &capabilities) {
  int count = 0, size = 0;
  if (FAILED(config->GetNumberOfCapabilities(&count, &size))) return;
  for (int index = 0; index < count; ++index) {
    AM_MEDIA_TYPE *raw_type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    // Zeroed so that intervals the driver leaves unfilled fail the tests for greater than zero
    // below.
    memset(&caps, 0, sizeof caps);
    const HRESULT read = config->GetStreamCaps(index, &raw_type, reinterpret_cast<BYTE *>(&caps));
    // Ownership is taken before the result is tested, so a type that arrives with a failing or
    // S_FALSE result is still freed.
    media_type_ptr owned(raw_type);
    const AM_MEDIA_TYPE *type = owned.get();
    if (read != S_OK || !type) continue;
    const BITMAPINFOHEADER *bitmap = bitmap_of(type);
    if (bitmap && bitmap->biWidth > 0 && bitmap->biHeight != 0) {
      video_capability_s capability;
      capability.width = bitmap->biWidth;
      // A negative height marks a top-down image, so 1920 x -1080 is stored as 1920 x 1080.
      capability.height = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
      capability.kind = kind_of(type->subtype);
      REFERENCE_TIME average = average_time_per_frame(type);
      // The type's own interval gives one exact rate. An interval above two seconds rounds to 0
      // fps and is not stored.
      if (average > 0 && fps_of_interval(average) >= 1) capability.frame_rates.insert(fps_of_interval(average));
      // Intervals and rates run opposite ways: the shortest interval gives the highest rate.
      // Intervals from 333333 to 2000000 become a range of 5 to 30 fps.
      if (caps.MinFrameInterval > 0) capability.max_fps = fps_of_interval(caps.MinFrameInterval);
      if (caps.MaxFrameInterval > 0) capability.min_fps = fps_of_interval(caps.MaxFrameInterval);
      capabilities.append(capability);
    }
  }
}

}  // namespace

// Converts a frame interval in units of 100 ns to whole frames per second, rounded to nearest by
// adding half the interval first. For 333333 it computes (166666 + 10000000) / 333333 = 30, and
// 333667, the interval of 29.97 fps, also gives 30. Zero and negative intervals give 0, which
// avoids a division by zero.
int fps_of_interval(long long interval) {
  if (interval <= 0) return 0;
  return static_cast<int>((interval / 2 + 10000000) / interval);
}

// An exact rate is enough by itself; the range counts only when both of its ends are known.
bool video_capability_s::supports_fps(int fps) const {
  if (frame_rates.contains(fps)) return true;
  return min_fps > 0 && max_fps > 0 && min_fps <= fps && fps <= max_fps;
}

bool dshow_capability_enumerator_s::enumerate_capabilities(const QString &friendly_name,
                                                           QList<video_capability_s> &capabilities) {
  // Declared before the COM pointers, so it is destroyed after them and they are released while
  // the apartment is still entered. The capabilities are plain values and outlive it.
  win_com::com_apartment apartment;
  win_com::com_ptr<IBaseFilter> filter =
      find_capture_filter_by_name(CLSID_VideoInputDeviceCategory, friendly_name, nullptr);
  win_com::com_ptr<IPin> pin = filter ? find_capture_pin(filter.get()) : nullptr;
  auto config = pin.query<IAMStreamConfig>(IID_IAMStreamConfig);
  if (config) read_capabilities(config.get(), capabilities);
  return !capabilities.isEmpty();
}

QString dshow_capability_enumerator_s::preferred_vcodec(const QString &friendly_name, const QSize &size, int fps) {
  QList<video_capability_s> capabilities;
  // The cheap argument checks come first, so a bad request never opens the device.
  if (size.width() < 0 || size.height() < 0 || fps < 1 || friendly_name.isEmpty() ||
      !enumerate_capabilities(friendly_name, capabilities))
    return {};
  // 99 stands for nothing found, since real ranks here are 0 and 1. A camera offering both H.264
  // and MJPEG at the size and rate ends at 0 and gives "mjpeg", in whatever order it lists them.
  int priority = 99;
  for (const video_capability_s &capability : capabilities) {
    if (capability.width != size.width() || capability.height != size.height()) continue;
    if (capability.kind > 1 || !capability.supports_fps(fps)) continue;
    priority = std::min(priority, capability.kind);
  }
  QString codec = priority == 0 ? QStringLiteral("mjpeg") : priority == 1 ? QStringLiteral("h264") : QString();
  LOGGER_INFO("dshow preferred_vcodec: device={}, resolution={}x{}, fps={}, selected_priority={}, vcodec={}",
              friendly_name.toStdString(), size.width(), size.height(), fps, priority, codec.toStdString());
  return codec;
}

// Sets the camera's stream format to an MJPEG type of exactly the requested size. A type close to
// the requested rate is preferred, but the first one of that size is taken if none is close, so
// true does not promise the rate.
bool dshow_capability_enumerator_s::set_capture_format_mjpeg(const QString &device_path, const QSize &size, int fps) {
  if (device_path.isEmpty() || size.width() < 0 || size.height() < 0 || fps < 1) return false;
  win_com::com_apartment apartment;
  bool result = false;
  win_com::com_ptr<IBaseFilter> filter =
      find_capture_filter_by_path(CLSID_VideoInputDeviceCategory, device_path, nullptr);
  win_com::com_ptr<IPin> pin = filter ? find_capture_pin(filter.get()) : nullptr;
  auto config = pin.query<IAMStreamConfig>(IID_IAMStreamConfig);
  int count = 0, caps_size = 0;
  // The links are tested in the order they were obtained, so the log names the first one that is
  // missing.
  if (!filter) {
    LOGGER_WARN("dshow set_capture_format_mjpeg: failed to bind filter by path={}", device_path.toStdString());
  } else if (!pin) {
    LOGGER_WARN("dshow set_capture_format_mjpeg: no capture video pin found");
  } else if (!config) {
    LOGGER_WARN("dshow set_capture_format_mjpeg: IAMStreamConfig not available");
  } else if (FAILED(config->GetNumberOfCapabilities(&count, &caps_size)) || count < 1) {
    LOGGER_WARN("dshow set_capture_format_mjpeg: no stream capabilities");
  } else {
    const REFERENCE_TIME target = 10000000 / fps;
    media_type_ptr close_match;
    media_type_ptr any_match;
    // Stops at the first close match; types not moved into one of the two holders are freed at the
    // end of their pass.
    for (int index = 0; index < count && !close_match; ++index) {
      AM_MEDIA_TYPE *raw_type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps;
      memset(&caps, 0, sizeof caps);
      const HRESULT read = config->GetStreamCaps(index, &raw_type, reinterpret_cast<BYTE *>(&caps));
      media_type_ptr type(raw_type);
      if (read != S_OK || !type) continue;
      // Only FORMAT_VideoInfo blocks can become candidates here, although bitmap_of() also reads
      // VideoInfo2.
      const BITMAPINFOHEADER *bitmap =
          IsEqualGUID(type->formattype, FORMAT_VideoInfo) ? bitmap_of(type.get()) : nullptr;
      bool candidate = IsEqualGUID(type->subtype, MEDIASUBTYPE_MJPG) && bitmap && bitmap->biWidth == size.width() &&
                       (bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight) == size.height();
      // The tolerance is 1000 units of 100 ns, or 0.1 ms. At 30 fps the target is 333333, so
      // 333667 (29.97 fps) is accepted with a difference of 334, while 400000 (25 fps) is not.
      if (candidate && std::llabs(average_time_per_frame(type.get()) - target) <= 1000) {
        close_match = std::move(type);
      } else if (candidate && !any_match) {
        any_match = std::move(type);
      }
    }
    // A borrowed pointer: the two holders keep ownership and free the type after SetFormat has
    // used it.
    AM_MEDIA_TYPE *taken = close_match ? close_match.get() : any_match.get();
    if (!taken) {
      LOGGER_WARN("dshow set_capture_format_mjpeg: no MJPEG media type found for {}x{}@{}fps", size.width(),
                  size.height(), fps);
    } else {
      HRESULT hr = config->SetFormat(taken);
      if (FAILED(hr)) {
        LOGGER_WARN("dshow set_capture_format_mjpeg: SetFormat failed, hr=0x{:08x}", static_cast<uint32_t>(hr));
      } else {
        LOGGER_INFO("dshow set_capture_format_mjpeg: SetFormat succeeded for {}x{}@{}fps", size.width(), size.height(),
                    fps);
        result = true;
      }
    }
  }
  return result;
}

QList<resolution_info_s> dshow_capability_enumerator_s::list_resolutions(const QString &friendly_name) {
  QList<video_capability_s> capabilities;
  if (friendly_name.isEmpty() || !enumerate_capabilities(friendly_name, capabilities)) return {};
  // Capabilities of the same size are merged, so a size offered in both MJPEG and H.264 appears
  // once with the rates of both.
  QMap<QPair<int, int>, QSet<int>> groups;
  for (const video_capability_s &capability : capabilities) {
    if (capability.kind > 1) continue;
    // The lookup creates the entry, so a size is listed even if no rate is found for it.
    QSet<int> &rates = groups[qMakePair(capability.width, capability.height)];
    for (int rate : capability.frame_rates)
      if (rate > 0) rates.insert(rate);
    // A range does not say which rates inside it are meant, so only 30 and 60 are tested against
    // it: 5 to 30 fps adds 30 alone.
    for (int rate : {30, 60})
      if (capability.max_fps >= rate && capability.min_fps <= rate) rates.insert(rate);
  }
  QList<resolution_info_s> resolutions;
  for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
    resolution_info_s info;
    info.size = QSize(group.key().first, group.key().second);
    info.frame_rates = group.value().values();
    // A QSet has no fixed order, so the rates are sorted here, lowest first.
    std::sort(info.frame_rates.begin(), info.frame_rates.end());
    resolutions.append(info);
  }
  // Landscape and square sizes come before portrait ones, then wider before narrower, then taller
  // before shorter: 1920x1080, 1280x720, 640x480, 1080x1920.
  std::sort(resolutions.begin(), resolutions.end(), [](const resolution_info_s &a, const resolution_info_s &b) {
    bool a_landscape = a.size.width() >= a.size.height();
    bool b_landscape = b.size.width() >= b.size.height();
    if (a_landscape != b_landscape) return a_landscape;
    if (a.size.width() != b.size.width()) return a.size.width() > b.size.width();
    if (a.size.height() != b.size.height()) return a.size.height() > b.size.height();
    int a_first = a.frame_rates.isEmpty() ? 0 : a.frame_rates.first();
    int b_first = b.frame_rates.isEmpty() ? 0 : b.frame_rates.first();
    return a_first > b_first;
  });
  return resolutions;
}

// With no name or no readable capabilities the table is returned in its initial state.
format_support_s dshow_capability_enumerator_s::format_support_table(const QString &friendly_name) {
  format_support_s table;
  QList<video_capability_s> capabilities;
  if (friendly_name.isEmpty() || !enumerate_capabilities(friendly_name, capabilities)) return table;
  for (const video_capability_s &capability : capabilities) {
    if (capability.kind > 1) continue;
    format_support_s::entry_s *entry = table.entry_for(QSize(capability.width, capability.height));
    // Sizes for which the table has no entry are passed over.
    if (!entry) continue;
    entry->supported = true;
    // Flags are only ever raised, so capabilities of one size add up: MJPEG at 30 fps and H.264 at
    // 60 fps set both.
    if (capability.supports_fps(30)) entry->fps30 = true;
    if (capability.supports_fps(60)) entry->fps60 = true;
  }
  return table;
}

}  // namespace platform
