/*
 * Reads a whole model file into memory, section by section; a malformed header or a section cut
 * short discards everything read before it.
 */
#include "model_file.h"

#include <fstream>
#include <sstream>

#include "gpupixel/resource_layout.h"

namespace gpupixel {

std::map<std::string, std::string> ReadModelSections(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::string line;
  if (!file || !std::getline(file, line) || line != resources::kModelMagic) return {};
  std::map<std::string, std::string> sections;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    std::istringstream header(line);
    std::string word, name;
    long long size = -1;
    // The size is limited to 64 MiB before memory is taken for it.
    if (!(header >> word >> name >> size) || word != "section" || size < 0 || size > (64 << 20)) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!file.read(bytes.data(), size)) return {};
    // A repeated name replaces the earlier section.
    sections[name] = std::move(bytes);
  }
  return sections;
}

}  // namespace gpupixel
