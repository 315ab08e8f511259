// Bringing the running instance to the front from a second start. The platform adapter restores
// and raises the running instance's window; the window it finds need not be the main window, and
// a main window hidden to the tray is not shown by it. So the second start also posts the
// activation message to a window of the running instance, and that instance, whose filter
// receives every message of its windows, shows, raises and activates its own main window.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

namespace instance_activation {

// The private message that asks the running instance to show its main window; wParam holds the
// process id of the start that asks.
inline constexpr unsigned activation_message = 0x8000u + 0x5601u;  // WM_APP + 0x5601

// Second start: posts the activation message to a top-level window of the running instance.
// False when no running instance or none of its windows was found.
bool notify_running_instance();

// Running instance: answers the activation message by bringing its main window to the front.
class activation_filter : public QAbstractNativeEventFilter {
 public:
  explicit activation_filter(QWidget *main_window) : main_window_(main_window) {}
  bool nativeEventFilter(const QByteArray &event_type, void *message, qintptr *result) override;

 private:
  QPointer<QWidget> main_window_;
};

// Shows a hidden or minimised window and brings it to the front.
void bring_to_front(QWidget *window);

}  // namespace instance_activation
