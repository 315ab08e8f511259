// Collects what the code under test writes to Qt's log while it is in scope.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace hal_test {

class qt_message_capture {
 public:
  qt_message_capture() {
    messages().clear();
    warnings().clear();
    previous_ = qInstallMessageHandler(&qt_message_capture::handle);
  }
  ~qt_message_capture() { qInstallMessageHandler(previous_); }

  qt_message_capture(const qt_message_capture &) = delete;
  qt_message_capture &operator=(const qt_message_capture &) = delete;

  static QStringList &messages() {
    static QStringList list;
    return list;
  }
  static QStringList &warnings() {
    static QStringList list;
    return list;
  }

 private:
  static void handle(QtMsgType type, const QMessageLogContext &, const QString &text) {
    messages().append(text);
    if (type == QtWarningMsg) warnings().append(text);
  }

  QtMessageHandler previous_ = nullptr;
};

}  // namespace hal_test
