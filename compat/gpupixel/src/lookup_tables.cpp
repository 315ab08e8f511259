/*
 * Turns four look-up pictures into two flat tables with one entry for each colour of 6 bits per
 * channel. ReadCube unrolls a picture's 8 x 8 tiles into the order that LookupTables::Index
 * computes, so the two index formulas must stay the same. Load then combines the four cubes, or
 * gives null if one of them could not be read.
 */
#include "lookup_tables.h"

#include "gpupixel/resource_layout.h"
#include "picture_file.h"
#include "resource_files.h"

namespace gpupixel {
namespace {

constexpr int kLevels = 64;

// The table as 64^3 RGB entries, or empty.
std::vector<uint8_t> ReadCube(const char *name) {
  RgbaImage picture;
  if (!ReadPng(ResourceFile("res", name), picture) || picture.width != resources::kLookupSize ||
      picture.height != resources::kLookupSize) {
    return {};
  }
  std::vector<uint8_t> cube(kLevels * kLevels * kLevels * 3);
  for (int b = 0; b < kLevels; ++b) {
    // Blue picks the tile: b = 10 lies in column 2, row 1, so its tile starts at x = 128, y = 64.
    const int tile_x = (b % 8) * kLevels, tile_y = (b / 8) * kLevels;
    for (int g = 0; g < kLevels; ++g) {
      const uint8_t *row = &picture.pixels[static_cast<size_t>(tile_y + g) * picture.width * 4];
      for (int r = 0; r < kLevels; ++r) {
        const uint8_t *value = row + (tile_x + r) * 4;
        uint8_t *entry = &cube[static_cast<size_t>(((r << 12) | (g << 6) | b)) * 3];
        entry[0] = value[0];
        entry[1] = value[1];
        entry[2] = value[2];
      }
    }
  }
  return cube;
}

}  // namespace

std::unique_ptr<LookupTables> LookupTables::Load() {
  const auto gray = ReadCube(resources::kLookupGray);
  const auto origin = ReadCube(resources::kLookupOrigin);
  const auto skin = ReadCube(resources::kLookupSkin);
  const auto light = ReadCube(resources::kLookupLight);
  if (gray.empty() || origin.empty() || skin.empty() || light.empty()) return nullptr;
  auto tables = std::make_unique<LookupTables>();
  const size_t entries = kLevels * kLevels * kLevels;
  tables->skin_weight_.resize(entries);
  tables->white_shift_.resize(entries * 3);
  for (size_t i = 0; i < entries; ++i) {
    tables->skin_weight_[i] = gray[i * 3];
    // Measured against the identity table, so that a table's own rounding adds no shift.
    for (size_t c = 0; c < 3; ++c) {
      const int tone = skin[i * 3 + c] - origin[i * 3 + c];
      const int lift = light[i * 3 + c] - origin[i * 3 + c];
      // The light table counts by half, truncated towards zero: tone 6 and lift -5 give 4. Shifts
      // can be negative and exceed a byte.
      tables->white_shift_[i * 3 + c] = static_cast<int16_t>(tone + lift / 2);
    }
  }
  return tables;
}

}  // namespace gpupixel
