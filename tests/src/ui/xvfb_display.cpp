#include "xvfb_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

xvfb_display::xvfb_display() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  const char *existing = std::getenv("DISPLAY");
  if (existing && *existing) return;

  int report[2];
  if (pipe(report) != 0) {
    error_ = QStringLiteral("pipe failed");
    return;
  }
  server_ = fork();
  if (server_ == 0) {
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
