#include "test_name.h"

#include <cctype>

namespace test_support {

std::string test_name_from(std::string_view text, std::size_t max_length) {
  std::string name;
  bool gap = false;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !name.empty()) name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  if (name.size() > max_length) name.resize(max_length);
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "empty" : name;
}

}  // namespace test_support
