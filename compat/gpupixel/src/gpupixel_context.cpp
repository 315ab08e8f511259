/*
 * Keeps one path for the whole process behind a mutex; it is empty until set.
 */
#include "gpupixel/gpupixel_context.h"

#include <mutex>

namespace gpupixel {
namespace {

std::mutex &path_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string &path_value() {
  static std::string path;
  return path;
}

}  // namespace

void GPUPixel::SetResourcePath(const std::string &path) {
  std::lock_guard<std::mutex> lock(path_mutex());
  path_value() = path;
}

std::string GPUPixel::GetResourcePath() {
  std::lock_guard<std::mutex> lock(path_mutex());
  // The returned copy is made before the lock is released.
  return path_value();
}

}  // namespace gpupixel
