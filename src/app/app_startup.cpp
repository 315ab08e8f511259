#include "app_startup.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

#include <memory>

#include "app_config/app_config.h"
#include "logger/logger.h"

namespace app_startup {

QString app_language(const QString &stored, const QString &locale_name) {
  if (!stored.isEmpty()) return stored;
  if (locale_name.startsWith(QLatin1String("zh_TW")) || locale_name.startsWith(QLatin1String("zh_HK")))
    return QStringLiteral("zh_TW");
  if (locale_name.startsWith(QLatin1String("en"))) return QStringLiteral("en");
  return QStringLiteral("zh_CN");
}

QString local_translation_folder() { return QCoreApplication::applicationDirPath() + QStringLiteral("/i18n"); }

}  // namespace app_startup

namespace {

QString data_folder() {
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/VelkClient");
  QDir().mkpath(folder);
  return folder;
}

// Lives until the process ends; created on the first installation.
std::unique_ptr<QTranslator> &app_translator() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

// Qt's own texts (message box buttons, the file dialog), in the same language.
std::unique_ptr<QTranslator> &qt_translator() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

// Qt's translation of the language: from the program folder's "translations" (where an
// installation puts Qt's files), else from Qt's own translations folder. English needs none.
void install_qt_translator(const QString &language) {
  std::unique_ptr<QTranslator> &translator = qt_translator();
  if (!translator) translator = std::make_unique<QTranslator>();
  const QString base_name = QStringLiteral("qtbase_%1").arg(language);
  const bool loaded =
      !language.startsWith(QLatin1String("en")) &&
      (translator->load(base_name, QCoreApplication::applicationDirPath() + QStringLiteral("/translations")) ||
       translator->load(base_name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
  if (loaded)
    QCoreApplication::installTranslator(translator.get());
  else
    QCoreApplication::removeTranslator(translator.get());
}

}  // namespace

void init_logging() {
  const QString log_folder = data_folder() + QStringLiteral("/logs");
  QDir().mkpath(log_folder);
  logger::logger_config_s config;
  config.base_name = "VelkClient";
  config.log_dir = log_folder.toStdString();
  config.level = 1;
  config.console_sink = true;
  config.file_sink = true;
  config.max_files = 30;
  logger::init_logger(config);
}

void check_settings_file() {
  const QString problem = app_config::file_problem();
  if (problem.isEmpty()) return;
  LOGGER_WARN("app_config: {} cannot be read ({}), the defaults are used",
              app_config::settings_file_path().toStdString(), problem.toStdString());
}

void init_global_font(QApplication &app) {
  QString family;
  const int regular = QFontDatabase::addApplicationFont(QString::fromLatin1(app_startup::regular_font));
  if (regular == -1) {
    LOGGER_INFO("加载字体失败: FZLTHJW_3.TTF (方正兰亭黑简体)");
  } else {
    const QStringList families = QFontDatabase::applicationFontFamilies(regular);
    if (!families.isEmpty()) family = families.first();
  }
  if (QFontDatabase::addApplicationFont(QString::fromLatin1(app_startup::heavy_font)) == -1)
    LOGGER_INFO("加载字体失败: FZLTCHJW_0.TTF (方正兰亭粗黑简体)");
  if (family.isEmpty()) return;
  QFont font = QApplication::font();
  font.setFamily(family);
  font.setStyleStrategy(QFont::PreferAntialias);
  QApplication::setFont(font);
  app.setStyleSheet(QStringLiteral("* { font-family: '%1'; }").arg(family));
}

void install_app_translator() { app_startup::install_app_translator_from(app_startup::local_translation_folder()); }

void app_startup::install_app_translator_from(const QString &local_folder) {
  std::unique_ptr<QTranslator> &translator = app_translator();
  if (!translator) translator = std::make_unique<QTranslator>();
  const QSettings settings(data_folder() + QStringLiteral("/config.ini"), QSettings::IniFormat);
  const QString stored = settings.value(app_config::settings_key(QStringLiteral("general/language"))).toString();
  const QString language = app_startup::app_language(stored, QLocale::system().name());
  const QString base_name = QStringLiteral("language_%1").arg(language);
  if (translator->load(base_name, local_folder) || translator->load(base_name, QStringLiteral(":/i18n")))
    QCoreApplication::installTranslator(translator.get());
  else
    QCoreApplication::removeTranslator(translator.get());  // a failed load left it empty
  install_qt_translator(language);
}
