// Helpers of the shell window tests: a data folder of their own, the settings file read back as
// a fresh run would read it, answering message boxes, and the CJK font the windows are drawn in.
#pragma once

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "app_config/app_config.h"

namespace shell_test {

// Points the generic data location (and so config.ini) into a folder of the test.
inline void use_data_home(const QTemporaryDir &home) {
  qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
}

// The settings file as the next start of the program reads it: a copy under a new name, so that
// nothing this process has cached answers.
class restarted_settings {
 public:
  restarted_settings() {
    copy_path_ = dir_.path() + QStringLiteral("/config.ini");
    QFile::copy(app_config::settings_file_path(), copy_path_);
    settings_ = std::make_unique<QSettings>(copy_path_, QSettings::IniFormat);
  }
  // Read through the same spelling the program uses.
  QVariant value(const QString &key) const { return settings_->value(app_config::settings_key(key)); }
  bool contains(const QString &key) const { return settings_->contains(app_config::settings_key(key)); }
  QStringList keys() const { return settings_->allKeys(); }

 private:
  QTemporaryDir dir_;
  QString copy_path_;
  std::unique_ptr<QSettings> settings_;
};

// Answers every message box that opens while it lives with its default button, recording each
// box's title and text ("title|text").
class message_box_answerer {
 public:
  message_box_answerer() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box || !box->isVisible()) continue;
        seen.append(box->windowTitle() + QLatin1Char('|') + box->text());
        box->done(QMessageBox::Ok);
      }
    });
    timer_.start();
  }
  QStringList seen;

 private:
  QTimer timer_;
};

// The application font as start-up installs it (the regular face from the resources, also named
// in the application's style sheet); the system's WenQuanYi Micro Hei while the bundle has no font.
inline bool use_cjk_font() {
  QString family;
  const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/resources/fonts/FZLTHJW_3.TTF"));
  if (id != -1 && !QFontDatabase::applicationFontFamilies(id).isEmpty()) {
    family = QFontDatabase::applicationFontFamilies(id).first();
    qApp->setStyleSheet(QStringLiteral("* { font-family: '%1'; }").arg(family));
  } else {
    family = QStringLiteral("WenQuanYi Micro Hei");
    if (!QFontDatabase::families().contains(family)) return false;
  }
  QFont font = QApplication::font();
  font.setFamily(family);
  font.setStyleStrategy(QFont::PreferAntialias);
  QApplication::setFont(font);
  return true;
}

}  // namespace shell_test
