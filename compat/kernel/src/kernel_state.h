// The kernel stand-in's own records behind the platform's: device objects with their reference
// counts, the memory descriptor lists of the host's direct requests, IRP flags of the I/O
// manager, and the one lock that guards the object tables.
#pragma once
#include <compat/kernel_host.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace compat::kernel {

// Guards device records, attachments, device interfaces and event states.
std::mutex &kernel_lock();

// A device object and what the stand-in keeps beside it. The DEVICE_OBJECT comes first, so a
// PDEVICE_OBJECT is the record's address. The memory lives until the device is deleted and no
// open file or request in flight refers to it.
struct device_record_s {
  DEVICE_OBJECT object;
  bool deleted = false;
  int references = 0;
  void (*cleanup)(device_record_s *record) = nullptr;  // run before the memory goes (bus PDOs)
  std::string instance_id;                             // bus PDOs: their device instance id
};

device_record_s *record_of(PDEVICE_OBJECT device);
// Keeps a device's memory alive across a request (under kernel_lock or not: each takes it).
void reference_device(PDEVICE_OBJECT device);
void release_device(PDEVICE_OBJECT device);

// The top of the device stack above a device (the device itself when nothing is attached).
PDEVICE_OBJECT top_of_stack(PDEVICE_OBJECT device);

// IRP flags of the stand-in's I/O manager.
constexpr ULONG irp_built_request = 0x40000000;  // IoBuildDeviceIoControlRequest: freed at completion
constexpr ULONG irp_buffered_copy = 0x20000000;  // copy the system buffer to UserBuffer at completion

// An MDL that the host made for a caller's buffer: the bytes live in `mirror`, and the range
// that kernel code may have written is sent back to the caller after the request.
struct host_mdl_s {
  MDL mdl;
  std::string *mirror = nullptr;
  std::uint32_t dirty_begin = 0;
  std::uint32_t dirty_end = 0;
};

// The bytes an MDL describes, for a transfer of `length` bytes from its start; a write marks
// them as changed. Null when the MDL is shorter.
UCHAR *mdl_span(PMDL mdl, ULONG length, bool write);
void mark_mdl_written(PMDL mdl, ULONG offset, ULONG length);

// The caller context of the request running on this thread: the buffer its process described.
void set_caller_buffer(const caller_buffer_s *buffer);

// The device interfaces registered with the stand-in.
void notify_interface_listener(const GUID &interface_class, const std::string &path, bool enabled);
void set_listener(interface_listener listener);
std::string user_path_of(const std::string &kernel_name);
PDEVICE_OBJECT interface_device(const std::string &user_path);  // enabled interfaces only
std::vector<std::string> enabled_interfaces();
// Drops the interfaces of a physical device object that is going away.
void forget_interfaces(PDEVICE_OBJECT pdo);

// Every dispatch entry of a new driver object completes with STATUS_INVALID_DEVICE_REQUEST.
void init_driver_object(PDRIVER_OBJECT driver);

// The bus driver that makes physical device objects for USB functions.
PDEVICE_OBJECT create_usb_pdo(std::shared_ptr<usb_function_i> function, const std::string &instance_id,
                              NTSTATUS &status);
// The device is no longer on the bus: its transfers fail from now on.
void disconnect_usb_pdo(PDEVICE_OBJECT pdo);

// The completion that the I/O manager runs once the last stack location completed.
void finish_request(PIRP irp);

}  // namespace compat::kernel
