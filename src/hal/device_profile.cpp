#include "hal/device_profile.h"

#include <array>

namespace hal {

namespace {

constexpr std::array<device_profile_s, 3> profiles = {{
    {0, {0x9F8C7B6D, 0x1E4A, 0x3C2D, {0x5B, 0x6A, 0x7E, 0x8F, 0x9D, 0x0C, 0x1B, 0x2A}}, 1, 1, -1, 1, 1, 0},
    {1, {0x9D1638E3, 0x1E6E, 0x71FB, {0x91, 0xED, 0xC4, 0xC0, 0xDF, 0x70, 0xFF, 0x37}}, 1, 0, -1, 6, 1, 0},
    {2, {0x2DD3A84E, 0xBCE2, 0x2BE0, {0x7A, 0x52, 0xDE, 0x11, 0x98, 0xCF, 0x14, 0x2F}}, 1, 0, -1, 6, 0, 1},
}};

}  // namespace

const device_profile_s *device_profile_for_model(device_model_e model) {
  const int index = static_cast<int>(model);
  if (index < 0 || index >= static_cast<int>(profiles.size())) return nullptr;
  return &profiles[static_cast<std::size_t>(index)];
}

bool model_has_xu(device_model_e model) {
  const device_profile_s *profile = device_profile_for_model(model);
  return profile && profile->xu_enabled != 0;
}

bool is_known_model_path(const QString &device_path) {
  return device_profile_for_model(device_model_of(device_path)) != nullptr;
}

}  // namespace hal
