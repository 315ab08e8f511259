// The beauty filter's tables, read from the look-up pictures of "res" and reduced to what a
// pixel needs: its skin weight and its whitening shift, both indexed by the colour's top six
// bits per channel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace gpupixel {

class LookupTables {
 public:
  // Null when a look-up picture is missing or not 512 x 512.
  static std::unique_ptr<LookupTables> Load();

  static int Index(int r, int g, int b) { return ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2); }
  // 0 (not skin) to 255 (skin).
  uint8_t SkinWeight(int index) const { return skin_weight_[index]; }
  // Shift of R, G, B at full whitening.
  const int16_t *WhiteShift(int index) const { return &white_shift_[index * 3]; }

 private:
  std::vector<uint8_t> skin_weight_;
  std::vector<int16_t> white_shift_;
};

}  // namespace gpupixel
