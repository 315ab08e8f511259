/*
 * Plain conversions between capture and recording values and their texts, plus the choice of a
 * frame rate. The functions keep no state. negotiate_frame_rate hands over to fallback_frame_rate
 * only when the current rate is missing from a list that has entries.
 */
#include "viewmodels/format_rules.h"

#include <QDateTime>
#include <QStringList>
#include <cstdlib>

namespace viewmodels {

QString resolution_text(const QSize &size) { return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()); }

std::optional<QSize> parse_resolution_text(const QString &text) {
  // Empty parts are kept so that "x 1080" still gives two parts and fails on the number, while
  // "1x2x3" gives three and fails on the count.
  const QStringList parts = text.split(u'x', Qt::KeepEmptyParts, Qt::CaseSensitive);
  if (parts.size() != 2) return std::nullopt;
  bool width_ok = false;
  bool height_ok = false;
  const int width = parts[0].trimmed().toInt(&width_ok, 10);
  const int height = parts[1].trimmed().toInt(&height_ok, 10);
  if (!width_ok || !height_ok) return std::nullopt;
  return QSize(width, height);
}

int fallback_frame_rate(const QList<int> &offered) {
  if (offered.contains(30)) return 30;
  int best = offered.value(0);
  for (const int rate : offered) {
    // Only a strictly nearer rate replaces best, so on a tie the one listed first stays: {25, 35}
    // gives 25.
    if (std::abs(rate - 30) < std::abs(best - 30)) best = rate;
  }
  return best;
}

int negotiate_frame_rate(const QList<int> &offered, int current) {
  // The empty list must stop here, as the fallback would return 0 for it.
  if (offered.isEmpty() || offered.contains(current)) return current;
  return fallback_frame_rate(offered);
}

QString elapsed_time_text(qint64 elapsed_ms) {
  // Division drops the started second: 3661999 ms becomes 3661 s, shown as 01:01:01.
  const qint64 seconds = elapsed_ms / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
      .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

core::rec::record_format_e container_for(const QString &format_text) {
  if (format_text == QLatin1String("mov")) return core::rec::record_format_e::mov;
  if (format_text == QLatin1String("avi")) return core::rec::record_format_e::avi;
  return core::rec::record_format_e::mp4;
}

int resolution_part(const QString &text, int index) {
  // A missing section is empty text, which toInt turns into 0.
  return text.section(u'x', index, index).trimmed().toInt(nullptr, 10);
}

QString file_time_stamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz")); }

}  // namespace viewmodels
