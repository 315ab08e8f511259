// Deadlines a test asserts, stretched by SUITE_TIME_SCALE: the sanitizer presets set it, as
// instrumented code runs several times slower (and slower still with the other cores busy).
// Without it a deadline is what the test says.
#pragma once

#include <cstdlib>

namespace test_support {

inline int scaled_ms(int ms) {
  const char *text = std::getenv("SUITE_TIME_SCALE");
  const int scale = text ? std::atoi(text) : 1;
  return scale > 1 ? ms * scale : ms;
}

}  // namespace test_support
