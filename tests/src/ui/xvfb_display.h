// An X display for OpenGL tests. When the environment names none, a private Xvfb (Mesa's
// software GL) is started and waited for through its -displayfd report, DISPLAY points at it and
// Qt is told to use xcb; the server ends with the object, or with the program when that is
// killed. With a display already there, nothing is started.
#pragma once

#include <sys/types.h>

#include <QString>

class xvfb_display {
 public:
  xvfb_display();
  ~xvfb_display();
  xvfb_display(const xvfb_display &) = delete;
  xvfb_display &operator=(const xvfb_display &) = delete;

  // Empty when a display is usable, else why not.
  QString error() const { return error_; }

 private:
  pid_t server_ = -1;
  QString error_;
};
