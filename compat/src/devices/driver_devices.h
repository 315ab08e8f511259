// Device interfaces of drivers that the device host runs (compat/driver_wire.h).
#pragma once
#include <compat/device_files.h>

#include <memory>
#include <string>

namespace compat {

// Opens the path through the device host when it names a device interface ("...{class}") that a
// hosted driver serves; nullptr with ERROR_FILE_NOT_FOUND otherwise.
std::unique_ptr<device_file> open_hosted_driver_device(const std::string &path, DWORD access, DWORD share,
                                                       DWORD &error);

}  // namespace compat
