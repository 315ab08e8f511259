// The consent gate of start-up: the versions of the privacy policy and of the licence agreement
// that the user accepted are kept in the settings; the dialog shows until both are current.
#pragma once

class QObject;
class QWidget;
class QString;

namespace consent {

inline constexpr const char *privacy_version_key = "privacy/accepted_version";
inline constexpr const char *license_version_key = "license/accepted_version";
inline constexpr const char *privacy_version = "2026-09-24";
inline constexpr const char *license_version = "2026-09-30";

// The language of the privacy translation: the stored one, else the system locale's
// ("zh_TW", "zh_HK" and "zh_MO" -> zh_TW, "en..." -> en, anything else -> zh_CN).
QString privacy_language(const QString &stored, const QString &locale_name);

}  // namespace consent

// Installs the privacy translation of the current language (the dialog's texts and the privacy
// page); without one the dialog shows its source texts.
void install_privacy_translator(QObject *parent);
// True when both accepted versions are current or the user accepts the dialog now.
bool check_privacy_consent(QWidget *parent);
// Stores both current versions, privacy first, each write on disk before the next.
void save_accepted_versions();
