// Device objects, device stacks and device interfaces.
#include "kernel_state.h"

#include <compat/guid_text.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace compat::kernel {

namespace {

// Creates and deletes device objects, links them into stacks and keeps a table of the interfaces
// they register. A device lives inside a device_record_s whose reference count and deleted flag
// decide together when the memory goes. An interface is registered disabled, becomes findable by
// user path once it is enabled, and each change of state is reported to a single listener. The
// table, the listener, the device links and the counts are guarded by kernel_lock(), which is
// dropped before outside callbacks run.
struct interface_s {
  GUID interface_class{};
  std::string kernel_name;  // "\??\usb#...#{guid}"
  PDEVICE_OBJECT pdo = nullptr;
  bool enabled = false;
};

// Allocated once and not destroyed, so it stays usable while other statics are torn down at exit.
// Callers hold kernel_lock() while they use the reference.
std::vector<interface_s> &interfaces_table() {
  static auto *table = new std::vector<interface_s>;
  return *table;
}

interface_listener &listener() {
  static auto *current = new interface_listener;
  return *current;
}

std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Length counts bytes, so a Length of 10 gives five characters. The text need not end in a zero; a
// null string or buffer gives an empty result.
std::string narrow(const UNICODE_STRING *text) {
  std::string out;
  if (!text || !text->Buffer) return out;
  for (USHORT i = 0; i < text->Length / 2; ++i) out += static_cast<char>(text->Buffer[i] & 0x7F);
  return out;
}

// Length leaves out the terminating zero and MaximumLength includes it: "abc" gives 6 and 8. On
// success the pool buffer passes to whoever owns out; on failure out is left untouched.
bool to_unicode(const std::string &text, PUNICODE_STRING out) {
  auto *buffer = static_cast<PWSTR>(ExAllocatePool(PagedPool, (text.size() + 1) * 2));
  if (!buffer) return false;
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<unsigned char>(text[i]);
  buffer[text.size()] = 0;
  out->Buffer = buffer;
  out->Length = static_cast<USHORT>(text.size() * 2);
  out->MaximumLength = static_cast<USHORT>(text.size() * 2 + 2);
  return true;
}

// The record was built with placement new in calloc memory, so it needs an explicit destructor
// call and then free, not delete. Cleanup runs first, while the record's members are still alive.
// Call it without kernel_lock(), so that cleanup can use functions that take the lock.
void free_record(device_record_s *record) {
  if (record->cleanup) record->cleanup(record);
  record->~device_record_s();
  free(record);
}

}  // namespace

// Not recursive: code that holds it must not call another function that takes it, such as
// KeSetEvent or top_of_stack, or the thread blocks on itself.
std::mutex &kernel_lock() {
  static auto *lock = new std::mutex;
  return *lock;
}

// The cast works only while the DEVICE_OBJECT sits at the very start of device_record_s, and only
// for devices made by IoCreateDevice.
device_record_s *record_of(PDEVICE_OBJECT device) { return reinterpret_cast<device_record_s *>(device); }

void reference_device(PDEVICE_OBJECT device) {
  std::lock_guard<std::mutex> guard(kernel_lock());
  ++record_of(device)->references;
}

void release_device(PDEVICE_OBJECT device) {
  device_record_s *record = record_of(device);
  {
    std::lock_guard<std::mutex> guard(kernel_lock());
    // Freeing takes both conditions, no references and a deleted device, in whichever order they
    // come about. With two references at deletion, the first release leaves one and returns, the
    // second reaches zero and frees the record.
    if (--record->references > 0 || !record->deleted) return;
  }
  free_record(record);
}

PDEVICE_OBJECT top_of_stack(PDEVICE_OBJECT device) {
  std::lock_guard<std::mutex> guard(kernel_lock());
  while (device->AttachedDevice) device = device->AttachedDevice;
  return device;
}

std::string user_path_of(const std::string &kernel_name) {
  // "\??\usb#..." in the kernel is "\\?\usb#..." in user mode.
  return kernel_name.size() > 4 ? "\\\\?\\" + kernel_name.substr(4) : kernel_name;
}

void set_listener(interface_listener callback) {
  std::lock_guard<std::mutex> guard(kernel_lock());
  listener() = std::move(callback);
}

void notify_interface_listener(const GUID &interface_class, const std::string &path, bool enabled) {
  interface_listener callback;
  {
    std::lock_guard<std::mutex> guard(kernel_lock());
    // Copied under the lock and called after it is released, so the callback may itself look up
    // interfaces or replace the listener without a deadlock.
    callback = listener();
  }
  if (callback) callback(interface_class, path, enabled);
}

PDEVICE_OBJECT interface_device(const std::string &user_path) {
  std::string wanted = lower(user_path);
  for (char &c : wanted)
    if (c == '/') c = '\\';
  std::lock_guard<std::mutex> guard(kernel_lock());
  for (const interface_s &entry : interfaces_table())
    if (entry.enabled && lower(user_path_of(entry.kernel_name)) == wanted) return entry.pdo;
  return nullptr;
}

std::vector<std::string> enabled_interfaces() {
  std::vector<std::string> paths;
  std::lock_guard<std::mutex> guard(kernel_lock());
  for (const interface_s &entry : interfaces_table())
    if (entry.enabled) paths.push_back(user_path_of(entry.kernel_name));
  return paths;
}

void forget_interfaces(PDEVICE_OBJECT pdo) {
  std::lock_guard<std::mutex> guard(kernel_lock());
  auto &table = interfaces_table();
  // erase returns the entry after the removed one, so the iterator moves on only when an entry is
  // kept. The listener is not told about entries dropped here.
  for (auto entry = table.begin(); entry != table.end();) entry = entry->pdo == pdo ? table.erase(entry) : entry + 1;
}

}  // namespace compat::kernel

using namespace compat::kernel;

namespace {

NTSTATUS invalid_request(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

}  // namespace

namespace compat::kernel {

void init_driver_object(PDRIVER_OBJECT driver) {
  // Fills every slot, so IofCallDriver finds a routine even for a major function the driver does
  // not handle. It has to run before the driver sets its own entries, or it would overwrite them.
  for (auto &dispatch : driver->MajorFunction) dispatch = invalid_request;
}

}  // namespace compat::kernel

extern "C" NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT driver, ULONG extension_size, PUNICODE_STRING, DEVICE_TYPE type,
                                         ULONG characteristics, BOOLEAN, PDEVICE_OBJECT *device) {
  if (!driver || !device) return STATUS_INVALID_PARAMETER;
  // Rounds the record size up to a multiple of 16 so that the extension behind it starts aligned:
  // 200 becomes 208, while 208 stays 208. Record and extension share one block and are freed
  // together.
  constexpr size_t extension_offset = (sizeof(device_record_s) + 15) & ~size_t{15};
  void *memory = calloc(1, extension_offset + extension_size);
  if (!memory) return STATUS_INSUFFICIENT_RESOURCES;
  auto *record = new (memory) device_record_s{};
  PDEVICE_OBJECT object = &record->object;
  object->Type = 3;  // IO_TYPE_DEVICE
  object->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + extension_size);
  object->DriverObject = driver;
  object->Flags = DO_DEVICE_INITIALIZING;
  object->Characteristics = characteristics;
  object->DeviceExtension = extension_size ? static_cast<char *>(memory) + extension_offset : nullptr;
  object->DeviceType = type;
  object->StackSize = 1;
  {
    std::lock_guard<std::mutex> guard(kernel_lock());
    // New devices go to the head of the driver's list, so walking it from DeviceObject meets the
    // newest first.
    object->NextDevice = driver->DeviceObject;
    driver->DeviceObject = object;
  }
  *device = object;
  return STATUS_SUCCESS;
}

extern "C" void NTAPI IoDeleteDevice(PDEVICE_OBJECT device) {
  if (!device) return;
  device_record_s *record = record_of(device);
  {
    std::lock_guard<std::mutex> guard(kernel_lock());
    // Walks the links rather than the devices, so removing the head needs no special case: the
    // first link is the driver's own DeviceObject field.
    for (PDEVICE_OBJECT *link = &device->DriverObject->DeviceObject; *link; link = &(*link)->NextDevice)
      if (*link == device) {
        *link = device->NextDevice;
        break;
      }
    // Set under the same lock that release_device takes, so exactly one of the two sees the final
    // state and frees the record.
    record->deleted = true;
    if (record->references > 0) return;  // freed when the last open file or request lets go
  }
  free_record(record);
}

extern "C" PDEVICE_OBJECT NTAPI IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
  if (!source || !target) return nullptr;
  std::lock_guard<std::mutex> guard(kernel_lock());
  // The target may be any device in the stack, since the walk goes to its current top. That device
  // is returned, and it is the one the source should pass requests down to.
  PDEVICE_OBJECT top = target;
  while (top->AttachedDevice) top = top->AttachedDevice;
  top->AttachedDevice = source;
  // One more than the device below, so a request allocated with the top device's StackSize has a
  // location for each layer: a third device on a stack of two gets 3.
  source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
  return top;
}

extern "C" void NTAPI IoDetachDevice(PDEVICE_OBJECT target) {
  if (!target) return;
  std::lock_guard<std::mutex> guard(kernel_lock());
  target->AttachedDevice = nullptr;
}

extern "C" NTSTATUS NTAPI IoRegisterDeviceInterface(PDEVICE_OBJECT pdo, const GUID *interface_class,
                                                    PUNICODE_STRING reference, PUNICODE_STRING link) {
  if (!pdo || !interface_class || !link) return STATUS_INVALID_PARAMETER;
  std::string instance = record_of(pdo)->instance_id;
  if (instance.empty()) return STATUS_INVALID_DEVICE_REQUEST;  // not a bus-made physical device object
  for (char &c : instance)
    if (c == '\\') c = '#';
  std::string name = "\\??\\" + lower(instance) + "#" + lower(compat::guid_to_text(*interface_class));
  if (reference && reference->Length) name += "\\" + narrow(reference);
  {
    std::lock_guard<std::mutex> guard(kernel_lock());
    bool known = false;
    // Registering the same name again keeps the existing entry with its enabled state, and the
    // caller still gets the link string.
    for (const interface_s &entry : interfaces_table()) known = known || lower(entry.kernel_name) == lower(name);
    if (!known) interfaces_table().push_back(interface_s{*interface_class, name, pdo, false});
  }
  return to_unicode(name, link) ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

extern "C" NTSTATUS NTAPI IoSetDeviceInterfaceState(PUNICODE_STRING link, BOOLEAN enable) {
  std::string name = lower(narrow(link));
  GUID interface_class{};
  {
    std::lock_guard<std::mutex> guard(kernel_lock());
    interface_s *found = nullptr;
    for (interface_s &entry : interfaces_table())
      if (lower(entry.kernel_name) == name) found = &entry;
    if (!found) return STATUS_OBJECT_NAME_NOT_FOUND;
    // Asking for the state the interface already has succeeds without a second notification.
    if (found->enabled == (enable != 0)) return STATUS_SUCCESS;
    found->enabled = enable != 0;
    // Copied out before the lock is dropped: a later registration or removal may move the table's
    // entries and leave found dangling.
    interface_class = found->interface_class;
    name = found->kernel_name;
  }
  notify_interface_listener(interface_class, user_path_of(name), enable != 0);
  return STATUS_SUCCESS;
}
