/* The host side of the kernel stand-in: the process that hosts a function driver (the device
   host) loads it, plugs USB devices in and out through the plug-and-play manager, and passes the
   requests of other processes' CreateFile, DeviceIoControl and CloseHandle to it as IRPs. Not
   platform calls.

   Requests run on the caller's thread, as a driver's dispatch routine runs in the context of the
   thread that issued the request; several may run at once. */
#pragma once
#include <usbdi.h>

#ifdef __cplusplus
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace compat::kernel {

/* The cancellation of one bulk or interrupt transfer, as the bus driver hands it to the device
   with the transfer: when the function driver cancels the request (its time-out, say), the bus
   cancels the transfer, as a host controller aborts a transfer the device never answered. A
   transfer that waits for the device registers how to wake it and ends with
   USBD_STATUS_CANCELED once cancelled() is true. */
class transfer_cancel_s {
 public:
  bool cancelled() const { return cancelled_.load(); }
  /* Called (once) when the transfer is cancelled, or at once when it already is; it must not
     wait for the transfer. */
  void on_cancel(std::function<void()> wake) {
    std::unique_lock<std::mutex> guard(lock_);
    if (cancelled_.load()) {
      guard.unlock();
      wake();
      return;
    }
    wake_ = std::move(wake);
  }
  void cancel() {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_.store(true);
    if (wake_) wake_();
  }

 private:
  std::mutex lock_;
  std::atomic<bool> cancelled_{false};
  std::function<void()> wake_;
};

/* A USB device on the simulated bus, as the bus driver sees it below the function driver. Each
   call returns a USBD status; a failure stalls the request. */
class usb_function_i {
 public:
  virtual ~usb_function_i() = default;
  /* GET_DESCRIPTOR: up to `length` bytes into buffer; length becomes the count. */
  virtual USBD_STATUS get_descriptor(UCHAR type, UCHAR index, USHORT language, UCHAR *buffer, ULONG &length) = 0;
  /* A vendor request to the device; device_to_host fills buffer, otherwise buffer holds the data. */
  virtual USBD_STATUS vendor_request(bool device_to_host, UCHAR request, USHORT value, USHORT index, UCHAR *buffer,
                                     ULONG &length) = 0;
  /* SET_CONFIGURATION; 0 unconfigures. */
  virtual USBD_STATUS set_configuration(UCHAR value) = 0;
  /* A bulk or interrupt transfer. length in: the buffer's size; out: the bytes moved. An IN
     transfer waits until the device sends, goes away or the transfer is cancelled. */
  virtual USBD_STATUS bulk_out(UCHAR endpoint, const UCHAR *data, ULONG &length, transfer_cancel_s &cancel) = 0;
  virtual USBD_STATUS bulk_in(UCHAR endpoint, UCHAR *buffer, ULONG &length, transfer_cancel_s &cancel) = 0;
};

/* The caller's buffer of a direct request as the calling process described it: where it lies in
   that process, what its pages allow, and its bytes. */
struct caller_range_s {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive
  bool readable = false;
  bool writable = false;
};

struct caller_buffer_s {
  std::uint64_t address = 0;
  std::vector<caller_range_s> pages;  // the buffer's pages, in address order
  std::string bytes;                  // its contents when the request was made
  /* Or, instead of `bytes`, memory that the caller shares with this process and that holds the
     buffer's contents: the request then works on it in place. */
  char *shared = nullptr;
};

/* What a request changed in the caller's buffer: bytes to copy back at an offset. */
struct request_result_s {
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
  std::uint32_t offset = 0;
  std::string output;
  std::uint32_t shared_length = 0;  // a shared buffer: the bytes changed in place from `offset`
};

/* Device-interface changes, for the host to publish and broadcast: the interface class and the
   path user mode opens ("\\?\usb#..."). */
using interface_listener = std::function<void(const GUID &interface_class, const std::string &path, bool enabled)>;

class kernel_host {
 public:
  /* Loads the driver: makes its driver object and calls its entry. */
  kernel_host(PDRIVER_INITIALIZE entry, const std::string &service);
  ~kernel_host();
  kernel_host(const kernel_host &) = delete;
  kernel_host &operator=(const kernel_host &) = delete;

  NTSTATUS entry_status() const { return entry_status_; }
  void set_interface_listener(interface_listener listener);

  /* A device appears on the bus under the instance id ("USB\VID_6C1D&PID_2018\6&1F2E3D4C&0&1"):
     the bus makes its physical device object and the driver's AddDevice attaches above it.
     Returns a device number, or -1 with the status. */
  int add_device(std::shared_ptr<usb_function_i> function, const std::string &instance_id, NTSTATUS &status);
  /* Plug-and-play requests to a device's stack. A start that succeeds is followed by the
     capabilities query, as the plug-and-play manager asks a started device again. */
  NTSTATUS start_device(int device);
  NTSTATUS stop_device(int device);
  /* IRP_MN_QUERY_CAPABILITIES with the given record (Size and Version as the caller set them),
     which the stack fills in. */
  NTSTATUS query_capabilities(int device, DEVICE_CAPABILITIES &capabilities);
  /* What the stack answered to the query after its last start; false before any. */
  bool started_capabilities(int device, DEVICE_CAPABILITIES &capabilities) const;
  NTSTATUS surprise_removal(int device);
  /* IRP_MN_REMOVE_DEVICE; waits until the driver returns. The device number is then gone. */
  NTSTATUS remove_device(int device);

  /* A file on an enabled device interface; file numbers are never reused. */
  NTSTATUS open(const std::string &path, std::uint64_t &file);
  NTSTATUS close(std::uint64_t file);
  /* IRP_MJ_DEVICE_CONTROL with the caller's buffers: input bytes, the output buffer's size and,
     for the direct methods, its description. */
  request_result_s device_control(std::uint64_t file, ULONG code, const std::string &input, ULONG output_size,
                                  const caller_buffer_s *direct);

  /* The enabled interface paths (user-mode form). */
  std::vector<std::string> interfaces() const;

 private:
  struct state_s;
  std::unique_ptr<state_s> state_;
  NTSTATUS entry_status_ = STATUS_UNSUCCESSFUL;
};

/* The debugger output (DbgPrint) of this process: lines are kept until taken. */
std::string take_debug_output();

/* The platform error that a status becomes in user mode. */
DWORD win32_error_of(NTSTATUS status);

}  // namespace compat::kernel
#endif
