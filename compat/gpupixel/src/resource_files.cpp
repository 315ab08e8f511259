#include "resource_files.h"

#include "gpupixel/gpupixel_context.h"

namespace gpupixel {

std::string ResourceFile(const char *folder, const char *name) {
  std::string path = GPUPixel::GetResourcePath();
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + folder + '/' + name;
}

}  // namespace gpupixel
