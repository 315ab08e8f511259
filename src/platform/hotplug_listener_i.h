// Device hot-plug notices: every device-interface arrival and removal anywhere in the system
// becomes one device_event, whatever kind of device it is. The device manager filters and
// debounces them itself.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace platform {

enum class hotplug_event_e : int {
  ARRIVED = 0,  // DBT_DEVICEARRIVAL
  REMOVED = 1,  // DBT_DEVICEREMOVECOMPLETE
};

class hotplug_listener_i : public QObject {
  Q_OBJECT

 public:
  explicit hotplug_listener_i(QObject *parent = nullptr) : QObject(parent) {}

  // Begins listening on the calling thread, whose event loop must run for events to arrive;
  // true when listening (also when it already was).
  virtual bool start() = 0;
  // Stops listening; harmless at any time.
  virtual void stop() = 0;

 signals:
  void device_event(platform::hotplug_event_e event, const QString &device_path);
};

// The platform's listener, owned by the caller; not started.
std::unique_ptr<hotplug_listener_i> make_hotplug_listener();

}  // namespace platform

Q_DECLARE_METATYPE(platform::hotplug_event_e)
