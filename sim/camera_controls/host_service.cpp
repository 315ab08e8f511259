#include "host_service.h"

#include <winerror.h>

#include <cctype>

namespace sim_camera {

namespace {

std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

constexpr std::uint16_t velk_vendor = 0x7A51;

}  // namespace

GUID vendor_unit_guid(std::uint16_t vid, std::uint16_t pid) {
  if (vid != velk_vendor) return GUID{};
  switch (pid) {
    case 0xC614: return {0x9F8C7B6D, 0x1E4A, 0x3C2D, {0x5B, 0x6A, 0x7E, 0x8F, 0x9D, 0x0C, 0x1B, 0x2A}};
    case 0xB717: return {0x9D1638E3, 0x1E6E, 0x71FB, {0x91, 0xED, 0xC4, 0xC0, 0xDF, 0x70, 0xFF, 0x37}};
    case 0xD473: return {0x2DD3A84E, 0xBCE2, 0x2BE0, {0x7A, 0x52, 0xDE, 0x11, 0x98, 0xCF, 0x14, 0x2F}};
    default: return GUID{};
  }
}

bool has_ptz(std::uint16_t vid, std::uint16_t pid) {
  return vid == velk_vendor && (pid == 0xC614 || pid == 0xB717 || pid == 0xD473);
}

camera_controls_service::camera_controls_service(const std::vector<compat::devhost::camera_s> &cameras) {
  for (const auto &camera : cameras)
    models_[lower(camera.path)] = std::make_shared<camera_model>(camera, vendor_unit_guid(camera.vid, camera.pid),
                                                                 has_ptz(camera.vid, camera.pid));
}

std::shared_ptr<camera_model> camera_controls_service::model(const std::string &path) const {
  auto found = models_.find(lower(path));
  return found == models_.end() ? nullptr : found->second;
}

uint32_t camera_controls_service::handle(const std::string &target, const std::string &payload, std::string &reply) {
  auto camera = model(target);
  if (!camera) return static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
  return compat::camera::serve_controls_request(*camera, payload, reply);
}

}  // namespace sim_camera
