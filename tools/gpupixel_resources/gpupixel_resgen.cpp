// Writes the effects library's resource folder: the look-up tables and makeup textures of "res"
// and the model files of "models" (the face model wraps the face cascade that OpenCV's data
// package ships; the landmark model is dlib's, laid beside them by the build).
//   gpupixel_resgen <root> <cascade folder>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "gpupixel/resource_layout.h"

namespace fs = std::filesystem;
namespace res = gpupixel::resources;

namespace {

using colour_map = std::function<cv::Vec3f(float r, float g, float b)>;  // 0..255 in and out

// A 512 x 512 table of 8 x 8 tiles of 64 x 64: blue picks the tile, red the column, green the row.
bool write_lookup(const fs::path &file, const colour_map &map) {
  cv::Mat table(res::kLookupSize, res::kLookupSize, CV_8UC3);
  for (int b = 0; b < 64; ++b) {
    for (int g = 0; g < 64; ++g) {
      for (int r = 0; r < 64; ++r) {
        const cv::Vec3f out = map(r * 255.f / 63.f, g * 255.f / 63.f, b * 255.f / 63.f);
        // Stored as B, G, R, as the PNG writer expects.
        table.at<cv::Vec3b>((b / 8) * 64 + g, (b % 8) * 64 + r) = cv::Vec3b(
            cv::saturate_cast<uint8_t>(out[2]), cv::saturate_cast<uint8_t>(out[1]), cv::saturate_cast<uint8_t>(out[0]));
      }
    }
  }
  return cv::imwrite(file.string(), table);
}

// Skin likelihood of a colour: a soft ellipse in the Cr/Cb plane, faded at very dark and very
// bright colours.
float skin_weight(float r, float g, float b) {
  const float y = 0.299f * r + 0.587f * g + 0.114f * b;
  const float cr = 0.5f * r - 0.4187f * g - 0.0813f * b + 128.f;
  const float cb = -0.1687f * r - 0.3313f * g + 0.5f * b + 128.f;
  const float dr = (cr - 151.f) / 15.f, db = (cb - 107.f) / 15.f;
  const float distance = std::sqrt(dr * dr + db * db);
  float weight = std::clamp((1.f - distance) / 0.4f, 0.f, 1.f);
  weight *= std::clamp((y - 30.f) / 30.f, 0.f, 1.f) * std::clamp((250.f - y) / 20.f, 0.f, 1.f);
  return weight * 255.f;
}

// The lip colour, at 85 % of full strength.
bool write_mouth(const fs::path &file) {
  const cv::Mat out(res::kMouthSwatch, res::kMouthSwatch, CV_8UC4, cv::Scalar(70, 35, 200, 217));  // B, G, R, A
  return cv::imwrite(file.string(), out);
}

// A soft round spot of blush colour, at most 47 % opaque.
bool write_blusher(const fs::path &file) {
  cv::Mat out(res::kBlusherSize, res::kBlusherSize, CV_8UC4);
  const float radius = res::kBlusherSize / 2.f;
  for (int y = 0; y < out.rows; ++y) {
    for (int x = 0; x < out.cols; ++x) {
      const float dx = (x + 0.5f - radius) / radius, dy = (y + 0.5f - radius) / radius;
      const float d2 = std::min(1.f, dx * dx + dy * dy);
      const float alpha = 120.f * (1.f - d2) * (1.f - d2);
      out.at<cv::Vec4b>(y, x) = cv::Vec4b(140, 110, 235, cv::saturate_cast<uint8_t>(alpha));
    }
  }
  return cv::imwrite(file.string(), out);
}

bool read_file(const fs::path &file, std::string &bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  bytes = all.str();
  return !bytes.empty();
}

bool write_model(const fs::path &file, const std::vector<std::pair<std::string, std::string>> &sections) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << res::kModelMagic << '\n';
  for (const auto &[name, bytes] : sections) out << "section " << name << ' ' << bytes.size() << '\n' << bytes << '\n';
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gpupixel_resgen <root> <cascade folder>\n");
    return 2;
  }
  const fs::path root = argv[1], cascades = argv[2];
  std::error_code error;
  fs::create_directories(root / "res", error);
  fs::create_directories(root / "models", error);
  std::string face;
  if (!read_file(cascades / "haarcascade_frontalface_alt2.xml", face)) {
    std::fprintf(stderr, "gpupixel_resgen: cannot read the cascades in %s\n", cascades.c_str());
    return 1;
  }
  const fs::path res_dir = root / "res", models = root / "models";
  const bool ok =
      write_lookup(res_dir / res::kLookupOrigin, [](float r, float g, float b) { return cv::Vec3f(r, g, b); }) &&
      write_lookup(res_dir / res::kLookupGray,
                   [](float r, float g, float b) {
                     const float w = skin_weight(r, g, b);
                     return cv::Vec3f(w, w, w);
                   }) &&
      // Skin tone: lighter and a little rosier.
      write_lookup(res_dir / res::kLookupSkin,
                   [](float r, float g, float b) {
                     return cv::Vec3f(r + (255.f - r) * 0.30f, g + (255.f - g) * 0.26f, b + (255.f - b) * 0.24f);
                   }) &&
      // Brightening: a gamma lift that leaves black and white in place.
      write_lookup(res_dir / res::kLookupLight,
                   [](float r, float g, float b) {
                     auto lift = [](float v) { return 255.f * std::pow(v / 255.f, 0.8f); };
                     return cv::Vec3f(lift(r), lift(g), lift(b));
                   }) &&
      write_mouth(res_dir / res::kMouth) && write_blusher(res_dir / res::kBlusher) &&
      write_model(models / res::kFaceModel, {{"face", face}}) &&
      write_model(models / res::kPortraitModel, {{"mask", "160 160 2\n"}});
  if (!ok) {
    std::fprintf(stderr, "gpupixel_resgen: cannot write below %s\n", root.c_str());
    return 1;
  }
  return 0;
}
