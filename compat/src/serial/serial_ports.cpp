// Serial ports over host terminals: "\\.\COMn" opens the terminal attached under that name, in
// raw mode. Reads honour the port's time-outs; the queue and purge calls map to the terminal's
// own (FIONREAD, TIOCOUTQ, tcflush).
#include "files/files_objects.h"

#include <commapi.h>
#include <compat/serial_ports.h>

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <mutex>

namespace {

class serial_port_file final : public compat::device_file {
 public:
  explicit serial_port_file(int fd) : fd_(fd) {}
  ~serial_port_file() override { close(fd_); }

  bool read(void *buffer, DWORD size, DWORD *done) override;
  bool write(const void *buffer, DWORD size, DWORD *done) override;

  int fd() const { return fd_; }
  COMMTIMEOUTS timeouts() const {
    std::lock_guard<std::mutex> guard(lock_);
    return timeouts_;
  }
  void set_timeouts(const COMMTIMEOUTS &timeouts) {
    std::lock_guard<std::mutex> guard(lock_);
    timeouts_ = timeouts;
  }

 private:
  int fd_;
  mutable std::mutex lock_;
  COMMTIMEOUTS timeouts_{};
};

long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool serial_port_file::read(void *buffer, DWORD size, DWORD *done) {
  *done = 0;
  const COMMTIMEOUTS limits = timeouts();
  const bool immediate = limits.ReadIntervalTimeout == MAXDWORD && limits.ReadTotalTimeoutConstant == 0 &&
                         limits.ReadTotalTimeoutMultiplier == 0;
  const long long total = static_cast<long long>(limits.ReadTotalTimeoutConstant) +
                          static_cast<long long>(limits.ReadTotalTimeoutMultiplier) * size;
  const long long deadline = total > 0 ? monotonic_ms() + total : -1;
  auto *out = static_cast<unsigned char *>(buffer);
  while (*done < size) {
    int wait_ms = -1;
    if (immediate) {
      wait_ms = 0;
    } else if (deadline >= 0) {
      wait_ms = static_cast<int>(deadline - monotonic_ms());
      if (wait_ms <= 0) break;
    }
    pollfd ready{fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, wait_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) {
      compat::set_last_error_from_errno(errno);
      return false;
    }
    if (polled == 0) break;  // time-out: the bytes so far are the result
    if (!(ready.revents & POLLIN)) {
      // The other side of the terminal is gone.
      SetLastError(ERROR_BROKEN_PIPE);
      return false;
    }
    const ssize_t n = ::read(fd_, out + *done, size - *done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      compat::set_last_error_from_errno(n < 0 ? errno : EIO);
      return false;
    }
    *done += static_cast<DWORD>(n);
  }
  return true;
}

bool serial_port_file::write(const void *buffer, DWORD size, DWORD *done) {
  *done = 0;
  const auto *in = static_cast<const unsigned char *>(buffer);
  while (*done < size) {
    const ssize_t n = ::write(fd_, in + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      compat::set_last_error_from_errno(errno);
      return false;
    }
    *done += static_cast<DWORD>(n);
  }
  return true;
}

// The port behind a handle, or nullptr after ERROR_INVALID_HANDLE.
serial_port_file *port_of(HANDLE handle) {
  auto object = compat::lookup_handle_as<compat::device_object>(handle, compat::object_kind::device);
  if (!object) return nullptr;
  auto *port = dynamic_cast<serial_port_file *>(object->device.get());
  if (!port) SetLastError(ERROR_INVALID_HANDLE);
  return port;
}

bool is_com_name(const char *name) {
  if (name == nullptr || strncasecmp(name, "COM", 3) != 0 || name[3] == '\0') return false;
  for (const char *c = name + 3; *c; ++c)
    if (!isdigit(static_cast<unsigned char>(*c))) return false;
  return true;
}

speed_t speed_of(DWORD baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B115200;
  }
}

}  // namespace

extern "C" int compat_serial_attach(const char *name, const char *tty_path) {
  if (!is_com_name(name) || tty_path == nullptr) return -1;
  const std::string path(tty_path);
  const std::string prefix = std::string("\\\\.\\") + name;
  return compat::register_device_namespace(
      prefix,
      [path, prefix](const std::string &opened, DWORD, DWORD, DWORD &error) -> std::unique_ptr<compat::device_file> {
        // "COM1" must not open as "COM12": the name has to end where the prefix ends.
        if (opened.size() != prefix.size()) {
          error = ERROR_FILE_NOT_FOUND;
          return nullptr;
        }
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
          error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
          return nullptr;
        }
        termios mode{};
        if (tcgetattr(fd, &mode) == 0) {
          cfmakeraw(&mode);
          tcsetattr(fd, TCSANOW, &mode);
        }
        return std::make_unique<serial_port_file>(fd);
      });
}

extern "C" void compat_serial_detach(int id) {
  if (id >= 0) compat::unregister_device_namespace(id);
}

extern "C" BOOL WINAPI ClearCommError(HANDLE handle, LPDWORD errors, LPCOMSTAT status) {
  serial_port_file *port = port_of(handle);
  if (!port) return FALSE;
  if (errors) *errors = 0;
  if (status) {
    *status = COMSTAT{};
    int in_queue = 0;
    int out_queue = 0;
    if (ioctl(port->fd(), FIONREAD, &in_queue) != 0 || ioctl(port->fd(), TIOCOUTQ, &out_queue) != 0) {
      // A terminal whose other side is gone answers EIO: the port is lost.
      if (errno == EIO)
        SetLastError(ERROR_BROKEN_PIPE);
      else
        compat::set_last_error_from_errno(errno);
      return FALSE;
    }
    status->cbInQue = static_cast<DWORD>(in_queue);
    status->cbOutQue = static_cast<DWORD>(out_queue);
    // An empty queue on a line whose other side is gone will stay empty: the port is lost, as a
    // pulled adapter's is.
    pollfd line{port->fd(), POLLIN, 0};
    if (in_queue == 0 && poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR))) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
  }
  return TRUE;
}

extern "C" BOOL WINAPI PurgeComm(HANDLE handle, DWORD flags) {
  serial_port_file *port = port_of(handle);
  if (!port) return FALSE;
  const bool input = flags & (PURGE_RXCLEAR | PURGE_RXABORT);
  bool output = flags & (PURGE_TXCLEAR | PURGE_TXABORT);
  // Only bytes that still wait in the output queue can be taken back. A pseudo-terminal hands
  // every write to its other side at once (its queue reads empty), yet flushing its output would
  // drop what the other side has not read yet, as if the device's own FIFO were purged.
  int out_queue = 0;
  if (output && ioctl(port->fd(), TIOCOUTQ, &out_queue) == 0 && out_queue == 0) output = false;
  if (!input && !output) return TRUE;
  if (tcflush(port->fd(), input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH) != 0) {
    compat::set_last_error_from_errno(errno);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI GetCommState(HANDLE handle, LPDCB dcb) {
  serial_port_file *port = port_of(handle);
  if (!port) return FALSE;
  if (!dcb) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  termios mode{};
  if (tcgetattr(port->fd(), &mode) != 0) {
    compat::set_last_error_from_errno(errno);
    return FALSE;
  }
  *dcb = DCB{};
  dcb->DCBlength = sizeof(DCB);
  dcb->fBinary = 1;
  switch (cfgetospeed(&mode)) {
    case B9600: dcb->BaudRate = 9600; break;
    case B19200: dcb->BaudRate = 19200; break;
    case B38400: dcb->BaudRate = 38400; break;
    case B57600: dcb->BaudRate = 57600; break;
    case B230400: dcb->BaudRate = 230400; break;
    case B460800: dcb->BaudRate = 460800; break;
    case B921600: dcb->BaudRate = 921600; break;
    default: dcb->BaudRate = 115200; break;
  }
  dcb->ByteSize = 8;
  dcb->Parity = (mode.c_cflag & PARENB) ? ((mode.c_cflag & PARODD) ? ODDPARITY : EVENPARITY) : NOPARITY;
  dcb->StopBits = (mode.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
  return TRUE;
}

extern "C" BOOL WINAPI SetCommState(HANDLE handle, LPDCB dcb) {
  serial_port_file *port = port_of(handle);
  if (!port) return FALSE;
  if (!dcb || dcb->ByteSize < 5 || dcb->ByteSize > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  termios mode{};
  if (tcgetattr(port->fd(), &mode) != 0) {
    compat::set_last_error_from_errno(errno);
    return FALSE;
  }
  cfmakeraw(&mode);
  cfsetspeed(&mode, speed_of(dcb->BaudRate));
  mode.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  mode.c_cflag |= dcb->ByteSize == 5 ? CS5 : dcb->ByteSize == 6 ? CS6 : dcb->ByteSize == 7 ? CS7 : CS8;
  if (dcb->Parity == ODDPARITY) mode.c_cflag |= PARENB | PARODD;
  if (dcb->Parity == EVENPARITY) mode.c_cflag |= PARENB;
  if (dcb->StopBits == TWOSTOPBITS) mode.c_cflag |= CSTOPB;
  if (tcsetattr(port->fd(), TCSANOW, &mode) != 0) {
    compat::set_last_error_from_errno(errno);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI GetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
  serial_port_file *port = port_of(handle);
  if (!port) return FALSE;
  if (!timeouts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *timeouts = port->timeouts();
  return TRUE;
}

extern "C" BOOL WINAPI SetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
  serial_port_file *port = port_of(handle);
  if (!port) return FALSE;
  if (!timeouts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  port->set_timeouts(*timeouts);
  return TRUE;
}

extern "C" BOOL WINAPI SetupComm(HANDLE handle, DWORD, DWORD) { return port_of(handle) ? TRUE : FALSE; }
