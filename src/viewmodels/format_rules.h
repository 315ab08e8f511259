// The text and number rules the view model applies to capture formats, recordings and snapshots.
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <optional>

#include "core/rec/record_types.h"

namespace viewmodels {

// "1920 x 1080".
QString resolution_text(const QSize &size);
// Reads "W x H" (split at a lower-case "x", each part trimmed, base 10); nothing when it does not read.
std::optional<QSize> parse_resolution_text(const QString &text);

// With `offered` not empty: 30 when offered, else the offered rate nearest to 30 (the lower one
// of two equally near).
int fallback_frame_rate(const QList<int> &offered);
// Keeps `current` when offered, else the fallback; `current` when nothing is offered.
int negotiate_frame_rate(const QList<int> &offered, int current);

// "HH:MM:SS" of whole seconds; hours take more digits above 99.
QString elapsed_time_text(qint64 elapsed_ms);

// "mov" and "avi" choose their containers; every other text records mp4.
core::rec::record_format_e container_for(const QString &format_text);

// The number before (index 0) or after (index 1) the "x" of a resolution text; 0 when it does not read.
int resolution_part(const QString &text, int index);

// Local-time file stamp "yyyyMMdd_HHmmss_zzz" of now.
QString file_time_stamp();

}  // namespace viewmodels
