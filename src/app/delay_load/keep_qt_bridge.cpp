// The program links only the libraries it calls (--as-needed), but the Qt bridge of the platform
// stand-in is never called: it starts itself when the application object is created. This
// reference keeps it among the libraries the program loads. Built only on the stand-in.
#include <compat_qt/bridge.h>

[[gnu::used]] static void (*const keep_qt_bridge)() = &compat_qt::install;
