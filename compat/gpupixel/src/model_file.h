// Reads the sections of a model file (resource_layout.h: "VNNMODEL 1", then
// "section <name> <byte count>" lines, each followed by its bytes).
#pragma once

#include <map>
#include <string>

namespace gpupixel {

// Empty when the file cannot be read or is not a model file.
std::map<std::string, std::string> ReadModelSections(const std::string &path);

}  // namespace gpupixel
