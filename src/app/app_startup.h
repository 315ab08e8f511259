// The start-up steps of the camera application that main() runs before the main window: the
// program log, the application fonts and the application translation.
#pragma once

#include <QString>

class QApplication;

namespace app_startup {

inline constexpr const char *program_version = VISTORRA_VERSION;  // set by the build
inline constexpr const char *regular_font = ":/resources/fonts/FZLTHJW_3.TTF";
inline constexpr const char *heavy_font = ":/resources/fonts/FZLTCHJW_0.TTF";

// The language of the application translation: the stored one, else the system locale's
// ("zh_TW" and "zh_HK" -> zh_TW, "en..." -> en, anything else -> zh_CN).
QString app_language(const QString &stored, const QString &locale_name);

// The folder the application translation is looked up in first: the program folder's "i18n".
QString local_translation_folder();

// install_app_translator with another first folder.
void install_app_translator_from(const QString &local_folder);

}  // namespace app_startup

// Creates the data and log folders and starts the program log.
void init_logging();
// Logs a settings file that cannot be read, naming it; the program runs on with the defaults.
void check_settings_file();
// Registers the two application fonts and makes the regular one the application font.
void init_global_font(QApplication &app);
// Installs the application translation of the stored (or the system's) language: from the
// program folder's i18n first, else from ":/i18n"; without one the source texts show. Qt's own
// translation of that language (its dialogs' buttons and labels) comes with it.
void install_app_translator();
