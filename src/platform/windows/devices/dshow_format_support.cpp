// The support record of the three standard picture sizes.
#include "platform/windows/devices/dshow_capability_enumerator.h"

namespace platform {

// Answers questions about a size by finding its entry through an exact match of width and height,
// so 1080x1920 does not find 1920x1080. The returned pointer leads into the record itself and
// lasts no longer than it. A size without an entry and one not marked supported are treated alike,
// so a record with its default flags rejects every size.
format_support_s::entry_s *format_support_s::entry_for(const QSize &size) {
  for (entry_s &entry : entries)
    if (entry.size == size) return &entry;
  return nullptr;
}

const format_support_s::entry_s *format_support_s::entry_for(const QSize &size) const {
  for (const entry_s &entry : entries)
    if (entry.size == size) return &entry;
  return nullptr;
}

const format_support_s::entry_s *format_support_s::entry_for(const video_capability_s &capability) const {
  return entry_for(QSize(capability.width, capability.height));
}

// The size is judged before the rate: an unsupported size at 25 fps gives 1005, a supported one at
// 25 fps gives 1013. With only fps30 set, 0 passes as 30 and 60 gives 1013.
int format_support_s::validate(const QSize &size, int fps) const {
  constexpr int unsupported_size = 1005;
  constexpr int unsupported_rate = 1013;
  if (size.width() < 0 || size.height() < 0) return unsupported_size;
  const entry_s *entry = entry_for(size);
  if (!entry || !entry->supported) return unsupported_size;
  if (fps <= 0) fps = 30;
  if (fps == 30) return entry->fps30 ? 0 : unsupported_rate;
  if (fps == 60) return entry->fps60 ? 0 : unsupported_rate;
  return unsupported_rate;
}

QList<QSize> format_support_s::supported_sizes() const {
  QList<QSize> sizes;
  for (const entry_s &entry : entries)
    if (entry.supported) sizes.append(entry.size);
  return sizes;
}

QList<int> format_support_s::frame_rates_for(const QSize &size) const {
  QList<int> rates;
  const entry_s *entry = entry_for(size);
  // Rate flags count only on a supported entry.
  if (!entry || !entry->supported) return rates;
  if (entry->fps30) rates.append(30);
  if (entry->fps60) rates.append(60);
  return rates;
}

}  // namespace platform
