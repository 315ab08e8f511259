// Device paths and DeviceIoControl: the device namespaces that the device host registers.
#include "devices/driver_devices.h"
#include "files/files_objects.h"

#include <strings.h>
#include <winioctl.h>

#include <map>
#include <mutex>

namespace {

// The prefix is stored folded, so it can be compared directly with a folded path.
struct device_namespace {
  std::string prefix;
  compat::device_opener opener;
};

// Guards both the table and next_id; callers of namespaces() hold it for as long as they use the
// reference.
std::mutex namespaces_lock;
// Allocated once and never deleted, so the table stays usable while static objects are constructed
// or destroyed in any order.
std::map<int, device_namespace> &namespaces() {
  static auto *table = new std::map<int, device_namespace>;
  return *table;
}
int next_id = 1;

// Makes prefix matching ignore case and slash direction: "//./COM1" and "\\.\com1" give the same
// key.
std::string folded(const std::string &path) {
  std::string out;
  for (char c : path) out += c == '/' ? '\\' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

namespace compat {

// The base read, write and ioctl fail with ERROR_INVALID_FUNCTION and leave the byte count
// untouched.
bool device_file::read(void *, DWORD, DWORD *) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return false;
}

bool device_file::write(const void *, DWORD, DWORD *) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return false;
}

bool device_file::ioctl(DWORD, const void *, DWORD, void *, DWORD, DWORD *) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return false;
}

// Ids count up from 1 and are not reused, so a stale id cannot remove a later registration. Keep
// the id, as it is the key for unregistering.
int register_device_namespace(const std::string &prefix, device_opener opener) {
  std::lock_guard<std::mutex> guard(namespaces_lock);
  int id = next_id++;
  namespaces()[id] = device_namespace{folded(prefix), std::move(opener)};
  return id;
}

// An unknown id is ignored. An open already under way may still call its own copy of the opener
// after this returns.
void unregister_device_namespace(int id) {
  std::lock_guard<std::mutex> guard(namespaces_lock);
  namespaces().erase(id);
}

// The tests run left to right and stop at the terminator, so a path shorter than four characters
// is not read past its end.
bool is_device_syntax(const char *path) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  return sep(path[0]) && sep(path[1]) && (path[2] == '.' || path[2] == '?') && sep(path[3]);
}

std::unique_ptr<device_file> open_device(const std::string &path, DWORD access, DWORD share, DWORD &error,
                                         bool &served) {
  std::string key = folded(path);
  device_opener opener;
  {
    std::lock_guard<std::mutex> guard(namespaces_lock);
    size_t best = 0;
    for (auto &[id, space] : namespaces()) {
      // The longest matching prefix wins, and >= gives a tie to the higher id, the later
      // registration.
      if (space.prefix.size() >= best && key.compare(0, space.prefix.size(), space.prefix) == 0) {
        best = space.prefix.size();
        // Copied so that it can be called after the lock is released; an opener that registers a
        // namespace would otherwise deadlock.
        opener = space.opener;
      }
    }
  }
  // Tells the caller that a namespace claimed the path, even if opening it then fails.
  served = static_cast<bool>(opener);
  error = ERROR_FILE_NOT_FOUND;
  std::unique_ptr<device_file> device;
  if (opener) {
    error = ERROR_SUCCESS;
    device = opener(path, access, share, error);
    // An opener that returns null without a reason counts as not found, which also lets the hosted
    // drivers be tried. Another error, such as access denied, is final.
    if (!device && error == ERROR_SUCCESS) error = ERROR_FILE_NOT_FOUND;
  }
  // A device interface that no namespace here knows may belong to a driver the device host runs.
  if (!device && error == ERROR_FILE_NOT_FOUND) {
    device = open_hosted_driver_device(path, access, share, error);
    if (device) served = true;
  }
  return device;
}

}  // namespace compat

// Requests run synchronously, so an OVERLAPPED is refused before the kind of object is even looked
// at.
extern "C" BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in_buffer, DWORD in_size, LPVOID out_buffer,
                                       DWORD out_size, LPDWORD returned, LPOVERLAPPED overlapped) {
  auto object = compat::lookup_handle(device);
  if (!object) return FALSE;
  if (overlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (object->kind() != compat::object_kind::device) {
    // A plain file answers no control codes.
    SetLastError(object->kind() == compat::object_kind::file ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD done = 0;
  // The cast is unchecked and relies on the kind test above.
  bool ok = std::static_pointer_cast<compat::device_object>(object)->device->ioctl(code, in_buffer, in_size, out_buffer,
                                                                                   out_size, &done);
  // Stored on failure too; done starts at 0, so a handler that sets no count reports zero bytes.
  if (returned) *returned = done;
  return ok ? TRUE : FALSE;
}
