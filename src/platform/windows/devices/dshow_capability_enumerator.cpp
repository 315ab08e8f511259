// Reading a camera's capture formats from its capture pin, and choosing among them.
#include "platform/windows/devices/dshow_capability_enumerator.h"

#include "logger/logger.h"
#include "platform/windows/devices/dshow_device_enumerator.h"
#include "platform/windows/devices/dshow_directshow_extras.h"

#include <QMap>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

int kind_of(const GUID &subtype) {
  if (IsEqualGUID(subtype, MEDIASUBTYPE_MJPG)) return 0;
  if (IsEqualGUID(subtype, MEDIASUBTYPE_H264)) return 1;
  if (IsEqualGUID(subtype, MEDIASUBTYPE_YUY2)) return 2;
  return 3;
}

void delete_media_type(AM_MEDIA_TYPE *type) {
  if (!type) return;
  if (type->pbFormat) CoTaskMemFree(type->pbFormat);
  if (type->pUnk) type->pUnk->Release();
  CoTaskMemFree(type);
}

// The bitmap header of a video format block, or null for any other block.
const BITMAPINFOHEADER *bitmap_of(const AM_MEDIA_TYPE *type) {
  if (!type->pbFormat) return nullptr;
  if (IsEqualGUID(type->formattype, FORMAT_VideoInfo) && type->cbFormat >= sizeof(VIDEOINFOHEADER))
    return &reinterpret_cast<const VIDEOINFOHEADER *>(type->pbFormat)->bmiHeader;
  if (IsEqualGUID(type->formattype, FORMAT_VideoInfo2) && type->cbFormat >= sizeof(VIDEOINFOHEADER2))
    return &reinterpret_cast<const VIDEOINFOHEADER2 *>(type->pbFormat)->bmiHeader;
  return nullptr;
}

REFERENCE_TIME average_time_per_frame(const AM_MEDIA_TYPE *type) {
  if (IsEqualGUID(type->formattype, FORMAT_VideoInfo))
    return reinterpret_cast<const VIDEOINFOHEADER *>(type->pbFormat)->AvgTimePerFrame;
  return reinterpret_cast<const VIDEOINFOHEADER2 *>(type->pbFormat)->AvgTimePerFrame;
}

// The first output pin that offers a video media type.
IPin *find_capture_pin(IBaseFilter *filter) {
  IEnumPins *pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  IPin *found = nullptr;
  IPin *pin = nullptr;
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (pin && SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
      IEnumMediaTypes *types = nullptr;
      if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types) {
        AM_MEDIA_TYPE *type = nullptr;
        while (!found && types->Next(1, &type, nullptr) == S_OK) {
          if (type && IsEqualGUID(type->majortype, MEDIATYPE_Video)) found = pin;
          delete_media_type(type);
          type = nullptr;
        }
        types->Release();
      }
    }
    if (pin && pin != found) pin->Release();
    pin = nullptr;
  }
  pins->Release();
  return found;
}

IAMStreamConfig *stream_config_of(IPin *pin) {
  IAMStreamConfig *config = nullptr;
  if (FAILED(pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(&config)))) return nullptr;
  return config;
}

// The first video input device with exactly this friendly name.
IBaseFilter *bind_device_by_name(ICreateDevEnum *devices, const QString &friendly_name) {
  IEnumMoniker *monikers = nullptr;
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK || !monikers) return nullptr;
  IBaseFilter *filter = nullptr;
  IMoniker *moniker = nullptr;
  bool found = false;
  while (!found && monikers->Next(1, &moniker, nullptr) == S_OK) {
    if (!moniker) continue;
    IPropertyBag *bag = nullptr;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag))) && bag) {
      found = read_property_bag_string(bag, u"FriendlyName") == friendly_name;
      bag->Release();
    }
    if (found && FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&filter))))
      filter = nullptr;
    moniker->Release();
    moniker = nullptr;
  }
  monikers->Release();
  return filter;
}

void read_capabilities(IAMStreamConfig *config, QList<video_capability_s> &capabilities) {
  int count = 0, size = 0;
  if (FAILED(config->GetNumberOfCapabilities(&count, &size))) return;
  for (int index = 0; index < count; ++index) {
    AM_MEDIA_TYPE *type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    memset(&caps, 0, sizeof caps);
    if (config->GetStreamCaps(index, &type, reinterpret_cast<BYTE *>(&caps)) != S_OK || !type) {
      delete_media_type(type);
      continue;
    }
    const BITMAPINFOHEADER *bitmap = bitmap_of(type);
    if (bitmap && bitmap->biWidth > 0 && bitmap->biHeight != 0) {
      video_capability_s capability;
      capability.width = bitmap->biWidth;
      capability.height = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
      capability.kind = kind_of(type->subtype);
      REFERENCE_TIME average = average_time_per_frame(type);
      if (average > 0 && fps_of_interval(average) >= 1) capability.frame_rates.insert(fps_of_interval(average));
      if (caps.MinFrameInterval > 0) capability.max_fps = fps_of_interval(caps.MinFrameInterval);
      if (caps.MaxFrameInterval > 0) capability.min_fps = fps_of_interval(caps.MaxFrameInterval);
      capabilities.append(capability);
    }
    delete_media_type(type);
  }
}

}  // namespace

int fps_of_interval(long long interval) {
  if (interval <= 0) return 0;
  return static_cast<int>((interval / 2 + 10000000) / interval);
}

bool video_capability_s::supports_fps(int fps) const {
  if (frame_rates.contains(fps)) return true;
  return min_fps > 0 && max_fps > 0 && min_fps <= fps && fps <= max_fps;
}

bool dshow_capability_enumerator_s::enumerate_capabilities(const QString &friendly_name,
                                                           QList<video_capability_s> &capabilities) {
  // Balanced whenever this call initialised (S_OK) or added to an initialisation (S_FALSE).
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ICreateDevEnum *devices = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                 reinterpret_cast<void **>(&devices))) &&
      devices) {
    if (IBaseFilter *filter = bind_device_by_name(devices, friendly_name)) {
      if (IPin *pin = find_capture_pin(filter)) {
        if (IAMStreamConfig *config = stream_config_of(pin)) {
          read_capabilities(config, capabilities);
          config->Release();
        }
        pin->Release();
      }
      filter->Release();
    }
    devices->Release();
  }
  if (init == S_OK || init == S_FALSE) CoUninitialize();
  return !capabilities.isEmpty();
}

QString dshow_capability_enumerator_s::preferred_vcodec(const QString &friendly_name, const QSize &size, int fps) {
  QList<video_capability_s> capabilities;
  if (size.width() < 0 || size.height() < 0 || fps < 1 || friendly_name.isEmpty() ||
      !enumerate_capabilities(friendly_name, capabilities))
    return {};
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

bool dshow_capability_enumerator_s::set_capture_format_mjpeg(const QString &device_path, const QSize &size, int fps) {
  if (device_path.isEmpty() || size.width() < 0 || size.height() < 0 || fps < 1) return false;
  com_init_scope_enter();
  bool result = false;
  IBaseFilter *filter = find_capture_filter_by_path(CLSID_VideoInputDeviceCategory, device_path, nullptr);
  IPin *pin = filter ? find_capture_pin(filter) : nullptr;
  IAMStreamConfig *config = pin ? stream_config_of(pin) : nullptr;
  int count = 0, caps_size = 0;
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
    AM_MEDIA_TYPE *close_match = nullptr;
    AM_MEDIA_TYPE *any_match = nullptr;
    for (int index = 0; index < count && !close_match; ++index) {
      AM_MEDIA_TYPE *type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps;
      memset(&caps, 0, sizeof caps);
      if (config->GetStreamCaps(index, &type, reinterpret_cast<BYTE *>(&caps)) != S_OK || !type) {
        delete_media_type(type);
        continue;
      }
      const BITMAPINFOHEADER *bitmap = IsEqualGUID(type->formattype, FORMAT_VideoInfo) ? bitmap_of(type) : nullptr;
      bool candidate = IsEqualGUID(type->subtype, MEDIASUBTYPE_MJPG) && bitmap && bitmap->biWidth == size.width() &&
                       (bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight) == size.height();
      if (candidate && std::llabs(average_time_per_frame(type) - target) <= 1000) {
        close_match = type;
      } else if (candidate && !any_match) {
        any_match = type;
      } else {
        delete_media_type(type);
      }
    }
    AM_MEDIA_TYPE *taken = close_match ? close_match : any_match;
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
    if (close_match) delete_media_type(close_match);
    if (any_match) delete_media_type(any_match);
  }
  if (config) config->Release();
  if (pin) pin->Release();
  if (filter) filter->Release();
  com_init_scope_leave();
  return result;
}

QList<resolution_info_s> dshow_capability_enumerator_s::list_resolutions(const QString &friendly_name) {
  QList<video_capability_s> capabilities;
  if (friendly_name.isEmpty() || !enumerate_capabilities(friendly_name, capabilities)) return {};
  QMap<QPair<int, int>, QSet<int>> groups;
  for (const video_capability_s &capability : capabilities) {
    if (capability.kind > 1) continue;
    QSet<int> &rates = groups[qMakePair(capability.width, capability.height)];
    for (int rate : capability.frame_rates)
      if (rate > 0) rates.insert(rate);
    for (int rate : {30, 60})
      if (capability.max_fps >= rate && capability.min_fps <= rate) rates.insert(rate);
  }
  QList<resolution_info_s> resolutions;
  for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
    resolution_info_s info;
    info.size = QSize(group.key().first, group.key().second);
    info.frame_rates = group.value().values();
    std::sort(info.frame_rates.begin(), info.frame_rates.end());
    resolutions.append(info);
  }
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

format_support_s dshow_capability_enumerator_s::format_support_table(const QString &friendly_name) {
  format_support_s table;
  QList<video_capability_s> capabilities;
  if (friendly_name.isEmpty() || !enumerate_capabilities(friendly_name, capabilities)) return table;
  for (const video_capability_s &capability : capabilities) {
    if (capability.kind > 1) continue;
    format_support_s::entry_s *entry = table.entry_for(QSize(capability.width, capability.height));
    if (!entry) continue;
    entry->supported = true;
    if (capability.supports_fps(30)) entry->fps30 = true;
    if (capability.supports_fps(60)) entry->fps60 = true;
  }
  return table;
}

}  // namespace platform
