// The host's plug-and-play manager and I/O manager: loading the driver, device arrival and
// removal as PnP requests, and other processes' opens, control requests and closes as IRPs.
#include "kernel_state.h"

#include <atomic>
#include <cstring>
#include <map>

namespace compat::kernel {

namespace {

// Turns host calls into IRPs that travel a driver's device stack, and keeps the tables of devices
// and open files that those calls name by number. The constructor runs the driver's entry routine,
// and add_device lets the driver build its stack on a new physical device object. Plug-and-play
// requests go through send_pnp, while open, close and device_control build their own IRPs; all of
// them end in send_and_wait, which blocks the calling thread. The state lock covers only the
// tables and is not held while a request is in the driver, so a device reference, taken for the
// call or held by the open file, keeps the stack's memory alive.
constexpr ULONG method_of(ULONG code) { return code & 3; }

struct file_s {
  FILE_OBJECT *object = nullptr;
  PDEVICE_OBJECT device = nullptr;  // the top of the stack when it was opened
};

// Sends a request the host made to the top of a device's stack and waits for its completion.
NTSTATUS send_and_wait(PDEVICE_OBJECT device, PIRP irp, ULONG_PTR *information = nullptr) {
  // The event and status block live in this stack frame, so the function must not return before
  // completion has used both. The wait has no timeout: a driver that keeps the request forever
  // blocks the caller forever. The result is read from the status block because IoCallDriver may
  // return only STATUS_PENDING. The caller still owns the IRP afterwards and frees it.
  KEVENT done;
  IO_STATUS_BLOCK status_block{};
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  irp->UserEvent = &done;
  irp->UserIosb = &status_block;
  IoCallDriver(device, irp);
  KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  if (information) *information = status_block.Information;
  return status_block.Status;
}

PIRP pnp_request(PDEVICE_OBJECT device, UCHAR minor) {
  // StackSize gives one stack location per driver from this device downwards, so the device passed
  // in must be the one the request is sent to.
  PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
  if (!irp) return nullptr;
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;  // what a request that nobody handles ends with
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_PNP;
  next->MinorFunction = minor;
  return irp;
}

}  // namespace

struct kernel_host::state_s {
  DRIVER_OBJECT driver{};
  DRIVER_EXTENSION extension{};
  mutable std::mutex lock;
  std::map<int, PDEVICE_OBJECT> devices;            // physical device objects by number
  std::map<int, DEVICE_CAPABILITIES> capabilities;  // the answer after each device's last start
  // Each entry owns its FILE_OBJECT and one reference to the device; close gives up both.
  std::map<std::uint64_t, file_s> files;
  // Device and file numbers only count up and are not reused, so a stale number finds nothing
  // instead of a newer object.
  int next_device = 1;
  std::uint64_t next_file = 1;
};

kernel_host::kernel_host(PDRIVER_INITIALIZE entry, const std::string &service) : state_(new state_s) {
  state_->extension.DriverObject = &state_->driver;
  state_->driver.DriverExtension = &state_->extension;
  init_driver_object(&state_->driver);
  std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";
  for (char c : service) path += static_cast<char16_t>(c);
  // Both lengths are in bytes and leave out the terminator: the prefix has 52 characters, so the
  // service "abc" gives 55 characters and 110 bytes. The buffer belongs to the local `path`, so a
  // driver that needs the name after its entry routine must copy it.
  UNICODE_STRING registry{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2),
                          const_cast<PWSTR>(path.c_str())};
  entry_status_ = entry(&state_->driver, &registry);
}

kernel_host::~kernel_host() {
  // The numbers are copied out first because close and remove_device take the same lock and erase
  // from the same maps; calling them inside the loops would deadlock.
  std::vector<std::uint64_t> open_files;
  std::vector<int> devices;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    for (auto &[id, file] : state_->files) open_files.push_back(id);
    for (auto &[id, device] : state_->devices) devices.push_back(id);
  }
  // Files are closed before their devices go, and the driver is unloaded only after its devices
  // were removed. A driver whose entry routine failed is not unloaded. The listener goes last, so
  // it can still hear of interfaces that disappear during removal.
  for (std::uint64_t file : open_files) close(file);
  for (int device : devices) {
    surprise_removal(device);
    remove_device(device);
  }
  if (NT_SUCCESS(entry_status_) && state_->driver.DriverUnload) state_->driver.DriverUnload(&state_->driver);
  set_listener(nullptr);
}

void kernel_host::set_interface_listener(interface_listener listener) { set_listener(std::move(listener)); }

int kernel_host::add_device(std::shared_ptr<usb_function_i> function, const std::string &instance_id,
                            NTSTATUS &status) {
  PDEVICE_OBJECT pdo = create_usb_pdo(std::move(function), instance_id, status);
  if (!pdo) return -1;
  PDRIVER_ADD_DEVICE add = state_->extension.AddDevice;
  // A driver that set no AddDevice routine cannot take a device, so this counts as a failure and
  // the new device object is undone below.
  status = add ? add(&state_->driver, pdo) : STATUS_NOT_SUPPORTED;
  if (!NT_SUCCESS(status)) {
    forget_interfaces(pdo);
    IoDeleteDevice(pdo);
    return -1;
  }
  std::lock_guard<std::mutex> guard(state_->lock);
  // The number is given out only after AddDevice succeeded, so no other call can reach a
  // half-built stack.
  int number = state_->next_device++;
  state_->devices[number] = pdo;
  return number;
}

namespace {

// The device's physical device object, referenced; `claim` also takes the number out of the
// table, so that one removal alone deletes it.
PDEVICE_OBJECT find_device(std::mutex &lock, std::map<int, PDEVICE_OBJECT> &devices, int number, bool claim = false) {
  // The lookup and the reference happen under one lock; otherwise a removal on another thread
  // could delete the device between the two. The caller must release the reference. After a claim,
  // a second removal of the same number gets null.
  std::lock_guard<std::mutex> guard(lock);
  auto found = devices.find(number);
  if (found == devices.end()) return nullptr;
  PDEVICE_OBJECT pdo = found->second;
  reference_device(pdo);
  if (claim) devices.erase(found);
  return pdo;
}

NTSTATUS send_pnp(PDEVICE_OBJECT pdo, UCHAR minor, PDEVICE_CAPABILITIES capabilities = nullptr) {
  PDEVICE_OBJECT top = top_of_stack(pdo);
  // The caller's reference covers only the physical device object. The top device needs its own,
  // because a driver may detach and delete it while handling a remove request.
  reference_device(top);
  PIRP irp = pnp_request(top, minor);
  if (irp && capabilities) IoGetNextIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities = capabilities;
  NTSTATUS status = irp ? send_and_wait(top, irp) : STATUS_INSUFFICIENT_RESOURCES;
  if (irp) IoFreeIrp(irp);
  release_device(top);
  return status;
}

}  // namespace

NTSTATUS kernel_host::start_device(int device) {
  PDEVICE_OBJECT pdo = find_device(state_->lock, state_->devices, device);
  if (!pdo) return STATUS_NO_SUCH_DEVICE;
  NTSTATUS status = send_pnp(pdo, IRP_MN_START_DEVICE);
  // Only the start decides the returned status. If the capabilities query fails, the start still
  // counts and no new record is stored.
  if (NT_SUCCESS(status)) {
    // The record as the plug-and-play manager prepares it: unknown address and number.
    DEVICE_CAPABILITIES capabilities{};
    capabilities.Size = sizeof capabilities;
    capabilities.Version = 1;
    capabilities.Address = capabilities.UINumber = 0xFFFFFFFF;
    if (NT_SUCCESS(send_pnp(pdo, IRP_MN_QUERY_CAPABILITIES, &capabilities))) {
      std::lock_guard<std::mutex> guard(state_->lock);
      state_->capabilities[device] = capabilities;
    }
  }
  release_device(pdo);
  return status;
}

NTSTATUS kernel_host::query_capabilities(int device, DEVICE_CAPABILITIES &capabilities) {
  PDEVICE_OBJECT pdo = find_device(state_->lock, state_->devices, device);
  if (!pdo) return STATUS_NO_SUCH_DEVICE;
  // The caller prepares the record here, and the answer is not stored, so started_capabilities
  // keeps returning the one from the last start.
  NTSTATUS status = send_pnp(pdo, IRP_MN_QUERY_CAPABILITIES, &capabilities);
  release_device(pdo);
  return status;
}

bool kernel_host::started_capabilities(int device, DEVICE_CAPABILITIES &capabilities) const {
  // Sends no request. It returns false until a start and its capabilities query have both
  // succeeded, and again after the device is removed.
  std::lock_guard<std::mutex> guard(state_->lock);
  auto found = state_->capabilities.find(device);
  if (found == state_->capabilities.end()) return false;
  capabilities = found->second;
  return true;
}

NTSTATUS kernel_host::stop_device(int device) {
  PDEVICE_OBJECT pdo = find_device(state_->lock, state_->devices, device);
  if (!pdo) return STATUS_NO_SUCH_DEVICE;
  NTSTATUS status = send_pnp(pdo, IRP_MN_STOP_DEVICE);
  release_device(pdo);
  return status;
}

NTSTATUS kernel_host::surprise_removal(int device) {
  PDEVICE_OBJECT pdo = find_device(state_->lock, state_->devices, device);
  if (!pdo) return STATUS_NO_SUCH_DEVICE;
  // The bus marks the device gone before the driver hears of it, so transfers the driver submits
  // while handling the request already fail. The number stays in the table, and remove_device must
  // still follow.
  disconnect_usb_pdo(pdo);
  NTSTATUS status = send_pnp(pdo, IRP_MN_SURPRISE_REMOVAL);
  release_device(pdo);
  return status;
}

NTSTATUS kernel_host::remove_device(int device) {
  PDEVICE_OBJECT pdo = find_device(state_->lock, state_->devices, device, true);
  if (!pdo) return STATUS_NO_SUCH_DEVICE;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->capabilities.erase(device);
  }
  NTSTATUS status = send_pnp(pdo, IRP_MN_REMOVE_DEVICE);
  // The function driver has disabled its interfaces; whatever it left behind goes with the device.
  forget_interfaces(pdo);
  // The reference from find_device keeps the memory valid through this call; it is dropped only
  // after the last use of `pdo`.
  IoDeleteDevice(pdo);
  release_device(pdo);
  return status;
}

NTSTATUS kernel_host::open(const std::string &path, std::uint64_t &file) {
  PDEVICE_OBJECT pdo = interface_device(path);
  if (!pdo) return STATUS_OBJECT_NAME_NOT_FOUND;
  PDEVICE_OBJECT top = top_of_stack(pdo);
  // On success this reference passes to the file table and close drops it; on failure it is
  // dropped below.
  reference_device(top);
  auto *object = new FILE_OBJECT{};
  object->Type = 5;  // IO_TYPE_FILE
  object->Size = sizeof(FILE_OBJECT);
  object->DeviceObject = top;
  PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  if (irp) {
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_CREATE;
    next->FileObject = object;
    irp->Tail.Overlay.OriginalFileObject = object;
    irp->RequestorMode = UserMode;
    status = send_and_wait(top, irp);
    IoFreeIrp(irp);
  }
  // A create that failed leaves no open file: no close request follows, `file` is not written, and
  // the object is deleted here.
  if (!NT_SUCCESS(status)) {
    delete object;
    release_device(top);
    return status;
  }
  std::lock_guard<std::mutex> guard(state_->lock);
  file = state_->next_file++;
  state_->files[file] = file_s{object, top};
  return status;
}

NTSTATUS kernel_host::close(std::uint64_t file) {
  file_s closing;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    auto found = state_->files.find(file);
    if (found == state_->files.end()) return STATUS_INVALID_PARAMETER;
    closing = found->second;
    // Erasing the entry under the lock makes this call the sole owner of the object, so a second
    // close of the same number gets STATUS_INVALID_PARAMETER and cannot delete it twice.
    state_->files.erase(found);
  }
  PIRP irp = IoAllocateIrp(closing.device->StackSize, FALSE);
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  if (irp) {
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_CLOSE;
    next->FileObject = closing.object;
    irp->Tail.Overlay.OriginalFileObject = closing.object;
    status = send_and_wait(closing.device, irp);
    IoFreeIrp(irp);
  }
  delete closing.object;
  release_device(closing.device);
  return status;
}

request_result_s kernel_host::device_control(std::uint64_t file, ULONG code, const std::string &input,
                                             ULONG output_size, const caller_buffer_s *direct) {
  request_result_s result;
  file_s target;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    auto found = state_->files.find(file);
    if (found == state_->files.end()) {
      result.status = STATUS_INVALID_PARAMETER;  // not a handle of this host
      return result;
    }
    target = found->second;
    reference_device(target.device);  // a close on another thread must not free it meanwhile
  }
  const ULONG method = method_of(code);
  const ULONG input_size = static_cast<ULONG>(input.size());
  PIRP irp = IoAllocateIrp(target.device->StackSize, FALSE);
  if (!irp) {
    release_device(target.device);
    result.status = STATUS_INSUFFICIENT_RESOURCES;
    return result;
  }
  std::string system_buffer;
  std::string mirror;
  host_mdl_s mdl{};
  if (method == METHOD_BUFFERED) {
    // One buffer carries input and output, so it takes the larger size: 8 bytes in and 32 out give
    // 32 bytes, the input first and then 24 zeros.
    system_buffer.assign(input_size > output_size ? input_size : output_size, '\0');
    memcpy(system_buffer.data(), input.data(), input_size);
  } else {
    system_buffer = input;
  }
  if (!system_buffer.empty()) irp->AssociatedIrp.SystemBuffer = system_buffer.data();
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
  next->FileObject = target.object;
  next->Parameters.DeviceIoControl.IoControlCode = code;
  next->Parameters.DeviceIoControl.InputBufferLength = input_size;
  next->Parameters.DeviceIoControl.OutputBufferLength = output_size;
  irp->Tail.Overlay.OriginalFileObject = target.object;
  irp->RequestorMode = UserMode;
  if ((method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) && output_size && direct) {
    if (!direct->shared) {
      mirror = direct->bytes;
      // Cuts or zero-fills the copy to exactly the length the MDL describes. It must not be
      // resized after this, since the MDL keeps a pointer to its bytes.
      mirror.resize(output_size);
    }
    mdl.mdl.Size = sizeof(MDL);
    mdl.mdl.MdlFlags = MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA;
    // Splits the caller's address into page and offset: with 4096-byte pages, 0x12345 becomes
    // StartVa 0x12000 and ByteOffset 0x345. These only describe the caller's address; the bytes
    // are reached through MappedSystemVa.
    mdl.mdl.StartVa = reinterpret_cast<PVOID>(direct->address & ~std::uint64_t{PAGE_SIZE - 1});
    mdl.mdl.ByteOffset = static_cast<ULONG>(direct->address & (PAGE_SIZE - 1));
    mdl.mdl.ByteCount = output_size;
    mdl.mdl.MappedSystemVa = direct->shared ? direct->shared : mirror.data();
    // Set for shared memory too, where the string stays empty: after the request a non-null
    // `mirror` tells that an MDL was made, and so that `direct` is not null.
    mdl.mirror = &mirror;
    irp->MdlAddress = &mdl.mdl;
    irp->UserBuffer = reinterpret_cast<PVOID>(direct->address);
  } else if (method == METHOD_NEITHER) {
    // The caller's pointers mean nothing here; a driver of this host reads the copies.
    mirror.assign(output_size, '\0');
    next->Parameters.DeviceIoControl.Type3InputBuffer = system_buffer.empty() ? nullptr : system_buffer.data();
    irp->UserBuffer = mirror.empty() ? nullptr : mirror.data();
    // This method has no system buffer, so the pointer set above for all methods is taken back.
    irp->AssociatedIrp.SystemBuffer = nullptr;
  }
  // The context belongs to this thread, so it is set just around the request and cleared before a
  // later one could see it.
  set_caller_buffer(direct);
  ULONG_PTR information = 0;
  result.status = send_and_wait(target.device, irp, &information);
  set_caller_buffer(nullptr);
  result.information = information;
  IoFreeIrp(irp);
  if (method == METHOD_BUFFERED) {
    if (NT_SUCCESS(result.status) && output_size) {
      // The driver's count is limited to the buffer the caller offered: a reported 40 with an
      // output size of 32 returns 32 bytes, while `information` stays 40.
      size_t count = information < output_size ? information : output_size;
      result.output = system_buffer.substr(0, count);
    }
  } else if (mdl.mirror && mdl.dirty_end > mdl.dirty_begin) {
    // Only the written range goes back, whatever the status: writes to bytes 16 up to 48 give
    // offset 16 and 32 bytes. Shared memory already holds them, so only the length is reported.
    result.offset = mdl.dirty_begin;
    if (direct->shared)
      result.shared_length = mdl.dirty_end - mdl.dirty_begin;
    else
      result.output = mirror.substr(mdl.dirty_begin, mdl.dirty_end - mdl.dirty_begin);
  }
  release_device(target.device);
  return result;
}

std::vector<std::string> kernel_host::interfaces() const { return enabled_interfaces(); }

}  // namespace compat::kernel
