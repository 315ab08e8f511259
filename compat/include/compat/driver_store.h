/* compat's driver store: driver packages added by pnputil.exe and the binding of their drivers
   to device nodes, as the platform's plug-and-play manager does it. Not platform calls: pnputil
   uses them, and the device host calls compat::bind_staged_driver when a device arrives, so that a
   package staged while the device was absent is bound on arrival as on the platform.

   A package added to the store leaves:
     - its INF as "<Windows folder>\INF\oemN.inf" (the same name again for an identical INF);
     - its files (those beside the INF) in
       "<Windows folder>\System32\DriverStore\FileRepository\oemN.inf_amd64\".
   A driver bound to a device node leaves:
     - a driver key "HKLM\SYSTEM\CurrentControlSet\Control\Class\{ClassGuid}\NNNN" with
       DriverDesc, ProviderName, DriverDate, DriverVersion, InfPath (oemN.inf), InfSection and
       MatchingDeviceId (the matched id in lower case);
     - the node's service (from the install section's AddService), driver ("{ClassGuid}\NNNN"),
       class and class_guid.
   Writing the driver key needs an elevated process, as on the platform. */
#pragma once
#include <minwindef.h>

#ifdef __cplusplus
#include <string>

#include <compat/device_nodes.h>

namespace compat {

/* Adds the package whose INF is at inf_path (a platform or host path). ERROR_SUCCESS with the
   published name, or ERROR_FILE_NOT_FOUND (no INF), ERROR_INVALID_DATA (no driver models),
   ERROR_ACCESS_DENIED (store not writable). */
DWORD add_driver_package(const std::string &inf_path, std::string &published);

/* Binds the published package to every present node one of whose hardware or compatible ids it
   lists. ERROR_SUCCESS with the number of nodes bound, or the error that stopped it. */
DWORD install_driver_package(const std::string &published, int &bound);

/* Binds the node to the newest package in the store that lists one of its ids and saves it.
   ERROR_SUCCESS when bound, ERROR_NOT_FOUND when no package matches, or the error that stopped it. */
DWORD bind_staged_driver(device_node_s &node);

}  // namespace compat
#endif
