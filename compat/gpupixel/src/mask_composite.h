// Person over background by a portrait mask: 255 keeps the person, 0 shows the background.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace gpupixel {

// person, background and out are RGBA of one size; the mask (mask_width x mask_height bytes) is
// stretched over it. Alpha of out is 255.
void CompositeByMask(const cv::Mat& person, const cv::Mat& background, const std::vector<uint8_t>& mask,
                     int mask_width, int mask_height, cv::Mat& out);

}  // namespace gpupixel
