/*
 * Decides whether the user has to be asked for consent, by comparing the stored versions of the
 * two documents with the current ones. When either differs, the dialog is shown, and its agree
 * handler calls save_accepted_versions to store both. install_privacy_translator has to run before
 * that dialog is built, because the dialog translates its texts during construction.
 */
#include "privacy_consent.h"

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include "app_config/app_config.h"
#include "frm_privacy_policy.h"

namespace consent {

QString privacy_language(const QString &stored, const QString &locale_name) {
  // A stored language wins over the system's and is not checked against a list. With none stored,
  // "zh_HK" gives zh_TW, "en_GB" gives en and "fr_FR" gives zh_CN.
  if (!stored.isEmpty()) return stored;
  if (locale_name.startsWith(QLatin1String("zh_TW")) || locale_name.startsWith(QLatin1String("zh_HK")) ||
      locale_name.startsWith(QLatin1String("zh_MO")))
    return QStringLiteral("zh_TW");
  if (locale_name.startsWith(QLatin1String("en"))) return QStringLiteral("en");
  return QStringLiteral("zh_CN");
}

}  // namespace consent

void install_privacy_translator(QObject *parent) {
  const QString language = consent::privacy_language(app_config::value(QStringLiteral("general/language")).toString(),
                                                     QLocale::system().name());
  const QString base_name = QStringLiteral("privacy_policy_%1").arg(language);
  auto *translator = new QTranslator(parent);
  // The built-in resources come first; the folder beside the program is tried only when they have
  // no matching translation.
  const bool loaded = translator->load(base_name, QStringLiteral(":/resources/privacy/i18n")) ||
                      translator->load(QCoreApplication::applicationDirPath() +
                                       QStringLiteral("/resources/privacy/i18n/") + base_name + QStringLiteral(".qm"));
  if (loaded)
    QCoreApplication::installTranslator(translator);
  else
    translator->deleteLater();
}

bool check_privacy_consent(QWidget *parent) {
  const bool privacy_current = app_config::value(QString::fromLatin1(consent::privacy_version_key)).toString() ==
                               QLatin1String(consent::privacy_version);
  const bool license_current = app_config::value(QString::fromLatin1(consent::license_version_key)).toString() ==
                               QLatin1String(consent::license_version);
  // Both must match: a new version of one document asks for agreement to both again.
  if (privacy_current && license_current) return true;
  FrmPrivacyPolicy dialog(parent);
  // Closing the dialog in a way that does not accept it counts as a refusal.
  return dialog.exec() == QDialog::Accepted;
}

void save_accepted_versions() {
  app_config::set_value(QString::fromLatin1(consent::privacy_version_key),
                        QString::fromLatin1(consent::privacy_version));
  app_config::set_value(QString::fromLatin1(consent::license_version_key),
                        QString::fromLatin1(consent::license_version));
}
