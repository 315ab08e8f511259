/* Where device paths go. CreateFile on "\\.\..." or "\\?\..." (a path that is not a file of
   this machine) asks the device namespaces registered here; the device host registers its own,
   so that its devices are opened, read, written and controlled through the platform's calls.
   A path nobody serves fails with ERROR_FILE_NOT_FOUND. Not a platform call. */
#pragma once
#include <minwindef.h>

#ifdef __cplusplus
#include <functional>
#include <memory>
#include <string>

namespace compat {

/* One open device. Each operation returns false after SetLastError on failure. The default
   answers ERROR_INVALID_FUNCTION, as a device without that operation does. Calls on one object
   may come from several threads. */
class device_file {
 public:
  virtual ~device_file() = default;
  virtual bool read(void *buffer, DWORD size, DWORD *done);
  virtual bool write(const void *buffer, DWORD size, DWORD *done);
  virtual bool ioctl(DWORD code, const void *in, DWORD in_size, void *out, DWORD out_size, DWORD *returned);
};

/* Opens the device at path (as the caller wrote it) with the requested access and share mode;
   returns nullptr with a platform error code in `error` when there is no such device. */
using device_opener =
    std::function<std::unique_ptr<device_file>(const std::string &path, DWORD access, DWORD share, DWORD &error)>;

/* Serves every device path that begins with prefix (compared without regard to case, "/" and
   "\" alike); the longest registered prefix wins. Returns an id for unregister_device_namespace. */
int register_device_namespace(const std::string &prefix, device_opener opener);
void unregister_device_namespace(int id);

}  // namespace compat
#endif
