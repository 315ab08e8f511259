#include "hal/xu/xu_reply.h"

#include <QString>

namespace hal::xu {

namespace {

std::optional<bool> decode_flag(char byte) {
  switch (byte) {
    case '0':
    case 0x00: return false;
    case '1':
    case 0x01: return true;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<bool> decode_state_byte(const QByteArray &reply) {
  if (reply.isEmpty()) return std::nullopt;
  return decode_flag(reply.at(0));
}

std::optional<bool> decode_ai_text(const QByteArray &reply) {
  const qsizetype end = reply.indexOf('\0');
  const QString text = QString::fromLatin1(end < 0 ? reply : reply.left(end)).trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (text.contains(QLatin1String("AI_ON"), Qt::CaseInsensitive)) return true;
  if (text.contains(QLatin1String("AI_OFF"), Qt::CaseInsensitive)) return false;
  return std::nullopt;
}

std::optional<portrait_screen_mode_e> decode_portrait_screen(const QByteArray &reply) {
  if (reply.isEmpty()) return std::nullopt;
  switch (reply.at(0)) {
    case 0x00:
    case '0': return portrait_screen_mode_e::landscape;
    case 0x01:
    case '1': return portrait_screen_mode_e::portrait_1;
    case 0x02:
    case '2': return portrait_screen_mode_e::portrait_2;
    default: return std::nullopt;
  }
}

std::optional<client_settings_status_s> decode_client_settings_status(const QByteArray &reply) {
  if (reply.size() < 5) return std::nullopt;
  bool flags[5];
  for (int i = 0; i < 5; ++i) {
    const auto flag = decode_flag(reply.at(i));
    if (!flag) return std::nullopt;
    flags[i] = *flag;
  }
  return client_settings_status_s{flags[0], flags[1], flags[2], flags[3], flags[4]};
}

std::optional<follow_mode_e> decode_follow_mode(const QByteArray &reply) {
  if (reply.isEmpty()) return std::nullopt;
  switch (reply.at(0)) {
    case 0x00:
    case '0': return follow_mode_e::none;
    case 0x01:
    case '1': return follow_mode_e::full_body;
    case 0x02:
    case '2': return follow_mode_e::upper_body;
    case 0x04: return follow_mode_e::hand;
    case 0x08:
    case '8': return follow_mode_e::white_board_frame;
    case 0x10: return follow_mode_e::multi_person;
    default: return std::nullopt;
  }
}

}  // namespace hal::xu
