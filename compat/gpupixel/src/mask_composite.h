// Person over background by a portrait mask: 255 keeps the person, 0 shows the background.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace gpupixel {

// person and out are RGBA of one size; background is RGBA of that size or a smaller picture that
// is stretched over it (bilinearly, row by row); the mask (mask_width x mask_height bytes) is
// stretched over it the same way. Alpha of out is 255. The rows are shared between the work lanes.
void CompositeByMask(const cv::Mat &person, const cv::Mat &background, const std::vector<uint8_t> &mask, int mask_width,
                     int mask_height, cv::Mat &out);

}  // namespace gpupixel
