#include "hal/xu/xu_payload.h"

#include <QDebug>

namespace hal::xu {

QByteArray fit_payload(std::uint8_t selector, const QByteArray &data, std::optional<std::uint32_t> control_length) {
  if (!control_length) return data;
  const auto length = static_cast<qsizetype>(*control_length);
  if (data.size() > length) {
    qWarning() << "uvc_xu_controller: SetXUProperty truncating payload for ID" << static_cast<int>(selector) << "from"
               << data.size() << "to" << length << "bytes";
    return data.left(length);
  }
  QByteArray fitted = data;
  fitted.append(length - data.size(), '\0');
  return fitted;
}

}  // namespace hal::xu
