/*
 * Looks for an entry point's name among the comma-separated items of an environment variable.
 */
#include "fail_switch.h"

#include <cstdlib>
#include <cstring>

namespace gpupixel {

bool FailRequested(const char *entry) {
  const char *list = std::getenv("GPUPIXEL_FAIL");
  if (list == nullptr || *list == '\0') return false;
  const size_t length = std::strlen(entry);
  for (const char *item = list; *item != '\0';) {
    const char *end = std::strchr(item, ',');
    const size_t item_length = end ? static_cast<size_t>(end - item) : std::strlen(item);
    // Comparing lengths first makes only whole items match: "Face" in the list does not fail
    // "FaceDetector::Create".
    if (item_length == length && std::strncmp(item, entry, length) == 0) return true;
    if (end == nullptr) break;
    item = end + 1;
  }
  return false;
}

}  // namespace gpupixel
