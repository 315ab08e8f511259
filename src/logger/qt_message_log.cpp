#include "qt_message_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTextStream>

#include <fstream>
#include <mutex>

namespace {

std::mutex log_lock;
int messages_since_check = 0;
// Used only to empty a day's file that grew too large.
std::ofstream truncation_stream;

QString type_label(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return QStringLiteral("[Debug]");
    case QtWarningMsg: return QStringLiteral("[Warning]");
    case QtCriticalMsg: return QStringLiteral("[Critical]");
    case QtFatalMsg: return QStringLiteral("[Fatal]");
    case QtInfoMsg: return QStringLiteral("[Information]");
  }
  return {};
}

QString location_text(const QMessageLogContext &context) {
  const QString file = context.file ? QFileInfo(QString::fromUtf8(context.file)).baseName() : QString();
  const QString function = context.function ? QString::fromUtf8(context.function) : QString();
  return QStringLiteral("( %1:%2, %3 )").arg(file).arg(context.line).arg(function);
}

}  // namespace

void qt_message_handler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  std::lock_guard<std::mutex> guard(log_lock);

  const QDateTime now = QDateTime::currentDateTime();
  // Day names in English whatever the user's locale.
  const QString time_text =
      QStringLiteral("[%1]").arg(QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd hh:mm:ss ddd")));
  const QString entry =
      QStringLiteral("%1 %2 %3 \r\n%4").arg(time_text, type_label(type), location_text(context), message);

  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/VelkClient");
  QDir().mkpath(folder + QStringLiteral("/dmp"));
  const QString path =
      folder + QStringLiteral("/dmp") + QStringLiteral("/log") + now.toString(QStringLiteral("yyyyMMdd")) + ".txt";

  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    stream << entry << "\r\n \r\n";
    stream.flush();
    file.close();
  }

  if (++messages_since_check > logger::qt_message_check_interval) {
    messages_since_check = 0;
    if (QFileInfo(path).size() > logger::qt_message_log_limit) {
      truncation_stream.open(QFile::encodeName(path).toStdString(), std::ios::out | std::ios::trunc);
      truncation_stream.close();
    }
  }
}
