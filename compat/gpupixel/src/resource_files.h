// Paths below the resource folder set with GPUPixel::SetResourcePath.
#pragma once

#include <string>

namespace gpupixel {

std::string ResourceFile(const char *folder, const char *name);  // <root>/<folder>/<name>

}  // namespace gpupixel
