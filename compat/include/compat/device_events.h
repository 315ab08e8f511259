/* compat's entry points for the device host: device-change broadcasts. Not platform calls.
   A broadcast reaches every window of every process under the root that should see it, as
   WM_DEVICECHANGE on the window's own thread, with the broadcast record valid during the handler.
   Delivery does not wait for the handlers (the device host must not stall on a busy program). */
#pragma once
#include <minwindef.h>
#include <guiddef.h>

COMPAT_BEGIN_C

/* Arrival (DBT_DEVICEARRIVAL) or removal (DBT_DEVICEREMOVECOMPLETE) of a device interface of the
   given class with its device path (UTF-8), sent to every window registered for that class or for
   all classes. Windows registered through the A entry point get DEV_BROADCAST_DEVICEINTERFACE_A,
   the others the _W record. Returns the number of windows it was delivered to. */
int compat_broadcast_device_interface(DWORD event, const GUID *interface_class, const char *device_path);

/* Arrival or removal of volumes (a drive-letter bit mask, bit 0 = A:), sent as a
   DEV_BROADCAST_VOLUME to every top-level window, registered or not. Returns the number of windows
   it was delivered to. */
int compat_broadcast_volume(DWORD event, DWORD unit_mask, WORD flags);

COMPAT_END_C
