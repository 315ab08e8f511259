// Switching a camera into burn mode. The package-update command (0xF8) on its storage volume and
// the update control of its extension unit both restart it: the camera leaves the bus (its
// interface, device nodes and drive go, with their removal notices) and its burn-mode device
// arrives in its place through the host's burn-mode arrival.
#pragma once

#include "devhost/device_host.h"

#include <string>
#include <vector>

namespace devhost {

// Registers the "storage.scsi" verb (see compat/storage_scsi.h) and the restart of the models of
// these cameras; device_host calls it when it is made.
void register_update_mode(device_host &host, const std::vector<std::string> &camera_paths);

// The camera named by its device path leaves, and its burn-mode device arrives.
void restart_into_burn_mode(device_host &host, const std::string &camera_path);

}  // namespace devhost
