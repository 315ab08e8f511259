#include "platform/usb/usb_device_tree.h"

namespace platform {

QString instance_id_of_path(const QString &device_path) {
  QString id = device_path.trimmed();
  static const QString long_path_prefix = QStringLiteral("\\\\?\\");
  if (id.startsWith(long_path_prefix, Qt::CaseInsensitive)) id.remove(0, long_path_prefix.size());
  // The interface class GUID and anything after it are not part of the instance id.
  qsizetype cut = id.indexOf(QStringLiteral("#{"));
  if (cut < 0) cut = id.indexOf(QLatin1Char('{'));
  if (cut > 0) id.truncate(cut);
  id.replace(QLatin1Char('#'), QLatin1Char('\\'));
  return id;
}

std::uint32_t find_usb_device_node(std::uint32_t start, const device_class_reader &class_of,
                                   const device_parent_reader &parent_of) {
  std::uint32_t node = start;
  for (int looked = 0; looked < usb_device_search_depth; ++looked) {
    const std::optional<QString> name = class_of ? class_of(node) : std::nullopt;
    if (name && name->compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0) return node;
    if (looked + 1 == usb_device_search_depth) break;
    const std::optional<std::uint32_t> parent = parent_of ? parent_of(node) : std::nullopt;
    if (!parent) return 0;
    node = *parent;
  }
  return 0;
}

}  // namespace platform
