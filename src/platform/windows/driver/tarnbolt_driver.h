// The USB driver that serves the camera in burn mode (Ruvel): whether it is installed, and its
// installation from the package shipped in "Tool/usb-driver" beside the program (read there, not
// from a copy), through pnputil with administrator rights. Both run on the GUI thread; the installation blocks it until pnputil
// ends, which includes the time the user spends on the elevation prompt.
#pragma once

#include <QString>

namespace tarnbolt_driver {

// Hardware id of the camera in burn mode.
inline constexpr char16_t burn_mode_hardware_id[] = u"USB\\VID_6C1D&PID_2018";

// True when a driver instance of the USB setup class matches the burn-mode hardware id and its INF
// file is present in the system's INF folder. Logs the answer.
bool tarnbolt_driver_is_installed();

// Installs the shipped driver package with pnputil. True when pnputil reported success; otherwise
// false, and *error (when given) receives the text to show.
bool tarnbolt_driver_install(QString *error);

// The registry scan behind tarnbolt_driver_is_installed, without logging.
bool find_driver_registration();

// Where an installation takes its inputs from; tarnbolt_driver_install uses the running program's.
struct install_context_s {
  QString application_folder;  // holds "Tool/usb-driver"
  QString product_version;     // the system's product version ("10", "11", ...)
};

// The package folder for a product version: "win11-x64" above 10, else "win10-x64" (also for a
// version that is not a number).
QString driver_package_folder(const QString &product_version);

bool install_driver_package(const install_context_s &context, QString *error);

}  // namespace tarnbolt_driver
