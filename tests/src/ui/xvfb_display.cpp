#include "xvfb_display.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
namespace {

// LeakSanitizer looks for leaks once main() has returned, after Qt closed the display and Mesa
// unloaded its driver (swrast_dri.so): what the driver's globals still held then looks leaked,
// and the driver's own frames have no name left to match. Kept mapped to the end, the driver's
// globals are seen like any other library's. Runs as the application goes, before the display
// closes.
void keep_gl_drivers_loaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *found) {
        const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        if (name.ends_with("_dri.so")) static_cast<std::vector<std::string> *>(found)->emplace_back(name);
        return 0;
      },
      &drivers);
  for (const std::string &driver : drivers) dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace
#endif

xvfb_display::xvfb_display() {
#if defined(__SANITIZE_ADDRESS__)
  qAddPostRoutine(keep_gl_drivers_loaded);
#endif
  qputenv("QT_QPA_PLATFORM", "xcb");
  const char *existing = std::getenv("DISPLAY");
  if (existing && *existing) return;

  int report[2];
  if (pipe(report) != 0) {
    error_ = QStringLiteral("pipe failed");
    return;
  }
  const pid_t parent = getpid();
  server_ = fork();
  if (server_ == 0) {
    // The server goes with the test program, also when that one is killed or crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    close(report[0]);
    const std::string fd = std::to_string(report[1]);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  close(report[1]);
  if (server_ < 0) {
    close(report[0]);
    error_ = QStringLiteral("fork failed");
    return;
  }
  // Xvfb writes its display number followed by a newline once it accepts clients.
  std::string number;
  char c = 0;
  ssize_t n = 0;
  while ((n = read(report[0], &c, 1)) == 1 && c != '\n') number.push_back(c);
  if (n < 0 && errno == EINTR) number.clear();
  close(report[0]);
  if (number.empty()) {
    error_ = QStringLiteral("Xvfb did not start (is the xvfb package installed?)");
    return;
  }
  qputenv("DISPLAY", QByteArray(":") + QByteArray::fromStdString(number));
}

xvfb_display::~xvfb_display() {
  if (server_ <= 0) return;
  kill(server_, SIGTERM);
  waitpid(server_, nullptr, 0);
}
