/* Files of a driver hosted by the device host: the request channel's verbs that carry a program's
   CreateFile, DeviceIoControl and CloseHandle on a driver's device-interface path to the host,
   where they become IRPs. Not platform calls.

     "driver.open"   target: the interface path; reply: the file number (decimal text); the
                     status is a platform error code (ERROR_FILE_NOT_FOUND: no such interface).
     "driver.ioctl"  target: the file number; payload and reply: driver_request_s and
                     driver_reply_s below; the status is 0 when the request reached the driver.
     "driver.close"  target: the file number.

   A direct request's output buffer travels with its bytes and the calling process's page
   protections over it, so that the driver can probe it as in the caller's context; the reply
   carries back the bytes the driver or the device changed. The bytes travel either in the
   request and reply, or in a memory file that the caller shares with the host (as a locked
   buffer is shared with the kernel): then only its name and the changed range travel. */
#pragma once
#include <minwindef.h>

#ifdef __cplusplus
#include <cstdint>
#include <string>
#include <vector>

namespace compat::driver_wire {

inline constexpr const char *open_verb = "driver.open";
inline constexpr const char *ioctl_verb = "driver.ioctl";
inline constexpr const char *close_verb = "driver.close";

struct page_run_s {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // exclusive
  bool readable = false;
  bool writable = false;
};

struct driver_request_s {
  std::uint32_t code = 0;
  std::uint32_t output_size = 0;
  std::string input;
  bool direct = false;        // the output buffer is described below
  std::uint64_t address = 0;  // in the caller's address space
  std::vector<page_run_s> pages;
  std::string contents;  // the output buffer's bytes (direct requests)
  /* Or the bytes lie in memory the caller shares: its name ("/proc/PID/fd/N", a memory file of
     the caller) and size; the host works on it in place. */
  std::string shared_name;
  std::uint64_t shared_size = 0;
};

/* The only names a shared buffer may have: a memory file of the calling process. */
bool is_shared_buffer_name(const std::string &name);

struct driver_reply_s {
  std::int32_t status = 0;  // NTSTATUS
  std::uint64_t information = 0;
  std::uint32_t offset = 0;  // where `output` goes in the caller's output buffer
  std::string output;
  std::uint32_t shared_length = 0;  // a shared buffer: bytes changed in it from `offset`
};

/* The platform error that a request's NTSTATUS becomes in user mode (GetLastError). */
DWORD error_of_status(std::int32_t status);

std::string encode(const driver_request_s &request);
bool decode(const std::string &payload, driver_request_s &request);
std::string encode(const driver_reply_s &reply);
bool decode(const std::string &payload, driver_reply_s &reply);

}  // namespace compat::driver_wire
#endif
