// Files of drivers that the device host runs: CreateFile, DeviceIoControl and CloseHandle travel
// to the host as "driver.*" requests (compat/driver_wire.h). The calling side does the I/O
// manager's part that needs this process: it checks the caller's buffers against the access the
// transfer method asks for, describes a direct buffer's pages, and copies back what the driver
// wrote.
#include "devices/driver_devices.h"

#include <compat/devhost.h>
#include <compat/driver_wire.h>
#include <errhandlingapi.h>
#include <winerror.h>
#include <winioctl.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace compat {

namespace {

using driver_wire::page_run_s;

// The pages of [start, start + length) as this process maps them; unmapped gaps are runs that
// allow nothing.
std::vector<page_run_s> page_runs(std::uint64_t start, std::uint64_t length) {
  std::vector<page_run_s> runs;
  const std::uint64_t end = start + length;
  std::string maps;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) maps.append(buffer, static_cast<size_t>(n));
    close(fd);
  }
  std::uint64_t at = start;
  size_t line = 0;
  while (line < maps.size() && at < end) {
    size_t next = maps.find('\n', line);
    if (next == std::string::npos) next = maps.size();
    unsigned long long from = 0, to = 0;
    char perms[8] = {};
    if (sscanf(maps.c_str() + line, "%llx-%llx %7s", &from, &to, perms) == 3 && to > at && from < end) {
      if (from > at) runs.push_back({at, from, false, false});
      std::uint64_t stop = to < end ? to : end;
      runs.push_back({from > at ? from : at, stop, perms[0] == 'r', perms[1] == 'w'});
      at = stop;
    }
    line = next + 1;
  }
  if (at < end) runs.push_back({at, end, false, false});
  return runs;
}

// The kernel's answer for one address, by the maps file's query (Linux 6.11 and later): the
// mapping that covers it or the next one above it. The layout is the kernel's documented
// interface (struct procmap_query).
struct vma_query_s {
  std::uint64_t size = sizeof(vma_query_s);
  std::uint64_t query_flags = 0;
  std::uint64_t query_addr = 0;
  std::uint64_t vma_start = 0;
  std::uint64_t vma_end = 0;
  std::uint64_t vma_flags = 0;
  std::uint64_t vma_page_size = 0;
  std::uint64_t vma_offset = 0;
  std::uint64_t inode = 0;
  std::uint32_t dev_major = 0;
  std::uint32_t dev_minor = 0;
  std::uint32_t vma_name_size = 0;
  std::uint32_t build_id_size = 0;
  std::uint64_t vma_name_addr = 0;
  std::uint64_t build_id_addr = 0;
};
static_assert(sizeof(vma_query_s) == 104, "struct procmap_query");
constexpr unsigned long vma_query_request = 0xC0686611;  // _IOWR('f', 17, struct procmap_query)
constexpr std::uint64_t vma_readable = 0x01, vma_writable = 0x02, covering_or_next = 0x10;

// The pages of [start, start + length) by their mappings, one query per mapping: a mapping's
// access is that of all its pages, so a buffer of any size costs a question or two. Empty when
// the kernel cannot answer (then the map file describes the range).
std::vector<page_run_s> mapping_runs(std::uint64_t start, std::uint64_t length) {
  static const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  const std::uint64_t end = start + length;
  std::vector<page_run_s> runs;
  for (std::uint64_t at = start; at < end;) {
    vma_query_s query;
    query.query_flags = covering_or_next;
    query.query_addr = at;
    if (maps < 0) return {};
    if (ioctl(maps, vma_query_request, &query) != 0) {
      if (errno != ENOENT) return {};
      query.vma_start = query.vma_end = end;  // nothing mapped from here on
    }
    if (query.vma_start > at) {
      const std::uint64_t gap_end = query.vma_start < end ? query.vma_start : end;
      runs.push_back({at, gap_end, false, false});
      at = gap_end;
      continue;
    }
    const std::uint64_t stop = query.vma_end < end ? query.vma_end : end;
    runs.push_back({at, stop, (query.vma_flags & vma_readable) != 0, (query.vma_flags & vma_writable) != 0});
    at = stop;
  }
  return runs;
}

// The pages of the range: by their mappings, or the map file's lines when the kernel has no
// query for them.
std::vector<page_run_s> caller_pages(std::uint64_t start, std::uint64_t length) {
  std::vector<page_run_s> runs = mapping_runs(start, length);
  return runs.empty() ? page_runs(start, length) : runs;
}

bool range_allows(const std::vector<page_run_s> &runs, std::uint64_t start, std::uint64_t end, bool write) {
  for (const page_run_s &run : runs)
    if (run.end > start && run.start < end && !(write ? run.writable : run.readable)) return false;
  return true;
}

// One connection to the host and the memory file that carries direct buffers over it, shared
// with the host as a locked buffer is shared with the kernel. A call takes one for itself.
struct channel_s {
  int fd = -1;
  int memory = -1;
  size_t capacity = 0;
  char *view = nullptr;
  std::string name;  // how the host opens the memory file

  ~channel_s() {
    if (fd >= 0) close(fd);
    if (view) munmap(view, capacity);
    if (memory >= 0) close(memory);
  }

  // Room for `size` bytes; false when the memory file cannot be made or grown.
  bool reserve(size_t size) {
    if (size <= capacity && view) return true;
    if (memory < 0) {
      memory = memfd_create("hosted-driver-buffer", MFD_CLOEXEC);
      if (memory < 0) return false;
      name = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(memory);
    }
    size_t grown = (size + (1u << 20) - 1) & ~size_t{(1u << 20) - 1};
    if (ftruncate(memory, static_cast<off_t>(grown)) != 0) return false;
    if (view) munmap(view, capacity);
    void *mapped = mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    view = mapped == MAP_FAILED ? nullptr : static_cast<char *>(mapped);
    capacity = view ? grown : 0;
    return view != nullptr;
  }
};

class hosted_driver_file final : public device_file {
 public:
  explicit hosted_driver_file(std::string file) : file_(std::move(file)) {}

  ~hosted_driver_file() override {
    devhost::reply_s reply;
    std::unique_ptr<channel_s> channel = take_channel();
    if (channel) exchange(*channel, driver_wire::close_verb, "", reply);
  }

  bool ioctl(DWORD code, const void *in, DWORD in_size, void *out, DWORD out_size, DWORD *returned) override {
    if (returned) *returned = 0;
    if ((in_size && !in) || (out_size && !out)) {
      SetLastError(ERROR_NOACCESS);
      return false;
    }
    driver_wire::driver_request_s request;
    request.code = code;
    request.output_size = out_size;
    if (in_size) request.input.assign(static_cast<const char *>(in), in_size);
    const DWORD method = code & 3;
    const auto address = reinterpret_cast<std::uint64_t>(out);
    std::vector<page_run_s> pages;
    if ((method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) && out_size) {
      // The I/O manager locks the pages for reading (in-direct) or writing (out-direct).
      pages = caller_pages(address, out_size);
      if (!range_allows(pages, address, address + out_size, false) ||
          (method == METHOD_OUT_DIRECT && !range_allows(pages, address, address + out_size, true))) {
        SetLastError(ERROR_NOACCESS);
        return false;
      }
      request.direct = true;
      request.address = address;
      request.pages = pages;
    }
    std::unique_ptr<channel_s> channel = take_channel();
    if (!channel) {
      SetLastError(ERROR_DEVICE_NOT_CONNECTED);
      return false;
    }
    const bool shared = request.direct && channel->reserve(out_size);
    if (shared) {
      memcpy(channel->view, out, out_size);
      request.shared_name = channel->name;
      request.shared_size = channel->capacity;
    } else if (request.direct) {
      request.contents.assign(static_cast<const char *>(out), out_size);
    }
    devhost::reply_s reply;
    driver_wire::driver_reply_s answer;
    if (!exchange(*channel, driver_wire::ioctl_verb, driver_wire::encode(request), reply) || reply.status != 0 ||
        !driver_wire::decode(reply.payload, answer)) {
      SetLastError(reply.status ? reply.status : ERROR_DEVICE_NOT_CONNECTED);
      return false;
    }
    if (shared && answer.shared_length) {
      std::uint64_t end = static_cast<std::uint64_t>(answer.offset) + answer.shared_length;
      if (end > out_size || !range_allows(pages, address + answer.offset, address + end, true)) {
        SetLastError(ERROR_NOACCESS);
        return false;
      }
      memcpy(static_cast<char *>(out) + answer.offset, channel->view + answer.offset, answer.shared_length);
    }
    give_back(std::move(channel));
    if (!answer.output.empty()) {
      std::uint64_t end = static_cast<std::uint64_t>(answer.offset) + answer.output.size();
      // Bytes outside the buffer, or on pages this process may not write, are never copied.
      if (end > out_size || (request.direct && !range_allows(pages, address + answer.offset, address + end, true))) {
        SetLastError(ERROR_NOACCESS);
        return false;
      }
      memcpy(static_cast<char *>(out) + answer.offset, answer.output.data(), answer.output.size());
    }
    if (returned) *returned = static_cast<DWORD>(answer.information);
    if (answer.status < 0) {
      SetLastError(driver_wire::error_of_status(answer.status));
      return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
  }

 private:
  // A channel of this file's own: an idle one, or a new one. Calls from several threads each
  // take one, and give it back for the next call.
  std::unique_ptr<channel_s> take_channel() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!idle_.empty()) {
        std::unique_ptr<channel_s> channel = std::move(idle_.back());
        idle_.pop_back();
        return channel;
      }
    }
    auto channel = std::make_unique<channel_s>();
    channel->fd = devhost::connect_host();
    return channel->fd < 0 ? nullptr : std::move(channel);
  }

  void give_back(std::unique_ptr<channel_s> channel) {
    std::lock_guard<std::mutex> guard(lock_);
    idle_.push_back(std::move(channel));
  }

  bool exchange(channel_s &channel, const char *verb, const std::string &payload, devhost::reply_s &reply) {
    return devhost::write_request(channel.fd, verb, file_, payload) && devhost::read_reply(channel.fd, reply, -1);
  }

  std::string file_;
  std::mutex lock_;
  std::vector<std::unique_ptr<channel_s>> idle_;
};

}  // namespace

std::unique_ptr<device_file> open_hosted_driver_device(const std::string &path, DWORD, DWORD, DWORD &error) {
  error = ERROR_FILE_NOT_FOUND;
  if (!devhost::interface_class_of_path(path)) return nullptr;  // not a device interface path
  devhost::reply_s reply;
  if (!devhost::request(driver_wire::open_verb, path, "", reply)) return nullptr;
  if (reply.status != ERROR_SUCCESS) {
    // A host without hosted drivers does not know the verb: the path is simply not there.
    error = reply.status == ERROR_INVALID_FUNCTION ? ERROR_FILE_NOT_FOUND : reply.status;
    return nullptr;
  }
  error = ERROR_SUCCESS;
  return std::make_unique<hosted_driver_file>(reply.payload);
}

}  // namespace compat
