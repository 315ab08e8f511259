// The Qt message log: Qt's own debug, warning, critical and fatal messages (and those of the
// components that log through Qt's categories) go to a plain daily text file,
// <data folder>/dmp/logYYYYMMDD.txt, not to the application log. main() installs the handler
// with qInstallMessageHandler right after it creates the application object.
#pragma once

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

// One entry per message, from any thread; entries of one process never interleave.
void qt_message_handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

namespace logger {

// A day's file is examined after every this many + 1 messages and emptied when it has grown
// past qt_message_log_limit bytes.
inline constexpr int qt_message_check_interval = 5000;
inline constexpr qint64 qt_message_log_limit = 15728640;

}  // namespace logger
