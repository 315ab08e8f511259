// The kernel objects behind file handles: host files and devices served by a device namespace.
#pragma once
#include "kernel/handles.h"

#include <compat/device_files.h>

#include <string>

namespace compat {

class file_object : public kernel_object {
 public:
  file_object(int fd, DWORD access, DWORD share, std::string delete_on_close);
  ~file_object() override;
  int fd() const { return fd_; }
  bool can_read() const { return access_ & GENERIC_READ; }
  bool can_write() const { return access_ & GENERIC_WRITE; }
  DWORD access() const { return access_; }
  DWORD share() const { return share_; }

 private:
  int fd_;
  DWORD access_;  // GENERIC_READ / GENERIC_WRITE as granted
  DWORD share_;
  std::string delete_on_close_;
};

class device_object : public kernel_object {
 public:
  explicit device_object(std::unique_ptr<device_file> device)
      : kernel_object(object_kind::device), device(std::move(device)) {}
  std::unique_ptr<device_file> device;
};

// True for "\\.\..." and "\\?\..." (either slash).
bool is_device_syntax(const char *path);

// Opens a device path through the registered namespaces. Returns nullptr with `error` set when
// no namespace serves it (ERROR_FILE_NOT_FOUND) or the device refused.
std::unique_ptr<device_file> open_device(const std::string &path, DWORD access, DWORD share, DWORD &error,
                                         bool &served);

}  // namespace compat
