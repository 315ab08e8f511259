#include "devhost/update_mode.h"

#include <compat/storage_scsi.h>
#include <winerror.h>

namespace devhost {

void restart_into_burn_mode(device_host &host, const std::string &camera_path) {
  compat::devhost::camera_s camera;
  if (host.find_camera(camera_path, camera) != ERROR_SUCCESS) return;
  if (host.set_present(camera_path, false) != ERROR_SUCCESS) return;
  if (const auto &arrival = host.burn_mode_arrival()) arrival(camera);
}

void register_update_mode(device_host &host, const std::vector<std::string> &camera_paths) {
  host.storages().set_restart_handler(
      [&host](const std::string &camera_path) { restart_into_burn_mode(host, camera_path); });
  for (const auto &path : camera_paths)
    if (auto model = host.controls().model(path))
      model->set_restart_handler([&host, path] { restart_into_burn_mode(host, path); });
  host.register_verb(compat::storage::scsi_verb,
                     [&host](const std::string &target, const std::string &payload, std::string &reply) -> uint32_t {
                       return host.storages().handle(target, payload, reply);
                     });
}

}  // namespace devhost
