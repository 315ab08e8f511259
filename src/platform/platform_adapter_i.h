// The platform adapter: what the windows and main() need of the native platform. Frameless
// windows that still snap, maximise to the work area and resize from chosen edges; DPI
// conversion; cursor clipping; and the process services (crash handler, application id, single
// instance, start at logon). One process-wide object, reached through platform_adapter().
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>
#include <QtGlobal>
#include <Qt>

class QScreen;
class QWidget;

namespace platform {

// Which edges of a window resize it when dragged.
struct resize_edges_s {
  bool left = false;
  bool top = false;
  bool right = false;
  bool bottom = false;
};

class platform_adapter_i {
 public:
  virtual ~platform_adapter_i() = default;

  virtual void apply_frameless_style(QWidget *widget) = 0;
  virtual void set_resize_edges(QWidget *widget, bool left, bool top, bool right, bool bottom) = 0;
  // Offered every native event of a frameless window first; false leaves it to Qt.
  virtual bool handle_native_event(QWidget *widget, const QByteArray &event_type, void *message, qintptr *result) = 0;
  virtual void apply_rounded_corners(QWidget *widget) = 0;
  virtual Qt::WindowFlags preview_window_flags() const = 0;
  virtual Qt::WindowFlags main_window_flags() const = 0;
  virtual Qt::WindowFlags auxiliary_window_flags() const = 0;
  virtual void prepare_native_window(QWidget *widget) = 0;
  virtual int logical_to_device_pixels(int value, QScreen *screen) const = 0;
  virtual int device_to_logical_pixels(int value, QScreen *screen) const = 0;
  virtual void install_crash_handler() = 0;
  virtual void set_app_user_model_id(const QString &id) = 0;
  virtual QIcon window_icon(const QIcon &icon) const = 0;
  virtual bool clip_cursor_to_widget(QWidget *widget) = 0;
  virtual void release_cursor_clip() = 0;
  virtual bool acquire_single_instance() = 0;
  virtual void release_single_instance() = 0;
  virtual void activate_running_instance() = 0;
  virtual void set_auto_start(bool enabled) = 0;
};

// The process-wide adapter, created on the first call and kept until the process ends. Never null.
platform_adapter_i *platform_adapter();

}  // namespace platform
