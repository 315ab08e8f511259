// Start-up pieces of the camera application in one process: the language chosen for the
// application translation, where the translation is taken from, the application fonts, and the
// translation files themselves (complete, loadable, and drawable in the application font).
#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QTranslator>

#include <memory>

#include "app_config/app_config.h"
#include "app_startup.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "register_translations.h"

namespace {

// The order matters to the completeness test, which reads its per-language lists by index: 0 is
// zh_CN, 1 is zh_TW and 2 is en. A language added here is read by each loop over this list, but
// its key list is compared with the others only if a further comparison is written there.
const QStringList languages{QStringLiteral("zh_CN"), QStringLiteral("zh_TW"), QStringLiteral("en")};

// One message element of a .ts file. The context is kept because the same source text may occur in
// more than one context with its own translation.
struct ts_message_s {
  QString context, source, translation;
  bool finished = false;
};

// Walks each context element and its direct message children, flattening them into one list in
// file order. A file that cannot be opened or parsed gives an empty list, the same result as a
// file without messages, so the completeness test checks for emptiness first.
QList<ts_message_s> read_ts(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QDomDocument document;
  if (!document.setContent(&file)) return {};
  QList<ts_message_s> out;
  const QDomNodeList contexts = document.elementsByTagName(QStringLiteral("context"));
  for (int c = 0; c < contexts.size(); ++c) {
    const QDomElement context = contexts.at(c).toElement();
    const QString name = context.firstChildElement(QStringLiteral("name")).text();
    for (QDomElement m = context.firstChildElement(QStringLiteral("message")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("message"))) {
      const QDomElement translation = m.firstChildElement(QStringLiteral("translation"));
      // A message counts as finished only if its translation element exists, carries no type
      // attribute (Qt's tools mark open or dropped entries there, such as "unfinished") and holds
      // some text.
      out.append({name, m.firstChildElement(QStringLiteral("source")).text(), translation.text(),
                  !translation.isNull() && translation.attribute(QStringLiteral("type")).isEmpty() &&
                      !translation.text().isEmpty()});
    }
  }
  return out;
}

// The privacy policy has its own folder; any other bundle name falls to the general one. For
// example, "language" with "en" gives language_en.ts in the general folder.
QString ts_path(const QString &bundle, const QString &language) {
  const QString folder = bundle == QLatin1String("privacy_policy") ? QStringLiteral(VISTORRA_CONSENT_I18N_DIR)
                                                                   : QStringLiteral(VISTORRA_I18N_DIR);
  return folder + QStringLiteral("/%1_%2.ts").arg(bundle, language);
}

// Looks the text up anew on each call, so it reflects the translators installed at that moment.
// The key is the simplified Chinese text itself, which Qt returns unchanged when no translator has
// an entry.
QString exit_text() { return QCoreApplication::translate("app_tray", "退出程序"); }

}  // namespace

class app_startup_test : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> data_home;

 private slots:
  void initTestCase() {
    register_application_resources();
    register_translation_resources();
  }
  // Runs before each test function. Assigning the new QTemporaryDir destroys the previous one and
  // removes its folder, so no test sees files that an earlier one left under the data home.
  void init() {
    data_home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", data_home->path().toLocal8Bit());
  }

  void the_application_language_follows_the_stored_value_else_the_system_locale() {
    // A stored value is returned as it stands, even "fr", which is not among the languages above.
    // Only an empty one lets the locale decide: zh_HK gives zh_TW while zh_MO gives zh_CN, en_GB
    // is shortened to en, and de_DE or C ends at zh_CN.
    const struct {
      const char *stored, *locale, *expected;
    } rows[] = {
        {"", "zh_TW", "zh_TW"},      {"", "zh_HK", "zh_TW"},      {"", "zh_MO", "zh_CN"}, {"", "en_GB", "en"},
        {"", "en_US", "en"},         {"", "de_DE", "zh_CN"},      {"", "C", "zh_CN"},     {"", "zh_CN", "zh_CN"},
        {"en_US", "zh_CN", "en_US"}, {"zh_TW", "en_US", "zh_TW"}, {"fr", "en_US", "fr"},
    };
    for (const auto &row : rows)
      QCOMPARE(app_startup::app_language(QString::fromLatin1(row.stored), QString::fromLatin1(row.locale)),
               QString::fromLatin1(row.expected));
  }

  void the_stored_language_chooses_the_compiled_in_translation() {
    const struct {
      const char *stored, *exit;
    } rows[] = {{"en", "Exit"}, {"en_US", "Exit"}, {"zh_TW", "退出程式"}, {"zh_CN", "退出程序"}, {"de", "退出程序"}};
    // The folder passed in does not exist, which leaves the compiled-in translation as the source.
    // The zh_CN row follows zh_TW on purpose of order: its expected text equals the lookup key, so
    // it also shows that the traditional text of the row before does not linger.
    for (const auto &row : rows) {
      app_config::set_value(QStringLiteral("general/language"), QString::fromLatin1(row.stored));
      app_startup::install_app_translator_from(data_home->filePath(QStringLiteral("no_such_folder")));
      QCOMPARE(exit_text(), QString::fromUtf8(row.exit));
    }
  }

  // Qt's own dialogs speak the chosen language too: a message box's button, the file dialog's
  // labels; English keeps Qt's own texts.
  void qt_dialogs_follow_the_stored_language() {
    const struct {
      const char *stored, *ok, *look_in;
    } rows[] = {{"zh_CN", "确定", "查找范围："},
                {"zh_TW", "確定", "尋找於："},
                {"en", "OK", "Look in:"},
                {"zh_CN", "确定", "查找范围："}};
    // Chinese comes round again after English, so the last row checks that Qt's own texts are
    // translated again once a row has gone without them.
    for (const auto &row : rows) {
      app_config::set_value(QStringLiteral("general/language"), QString::fromLatin1(row.stored));
      app_startup::install_app_translator_from(data_home->filePath(QStringLiteral("no_such_folder")));
      QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QString::fromUtf8(row.ok));
      QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8(row.look_in));
    }
  }

  void a_translation_in_the_program_folder_wins_over_the_compiled_in_one() {
    // The zh_TW translation placed under the English name: the local file is the one loaded.
    QTemporaryDir local;
    QVERIFY(QFile::copy(QStringLiteral(":/i18n/language_zh_TW.qm"), local.filePath(QStringLiteral("language_en.qm"))));
    app_config::set_value(QStringLiteral("general/language"), QStringLiteral("en"));
    app_startup::install_app_translator_from(local.path());
    QCOMPARE(exit_text(), QStringLiteral("退出程式"));
    // Installing again from a folder that is absent must displace the local file's translator; the
    // stored language is still en, so the text changes from the traditional one to "Exit".
    app_startup::install_app_translator_from(data_home->filePath(QStringLiteral("none")));
    QCOMPARE(exit_text(), QStringLiteral("Exit"));
  }

  void the_regular_font_becomes_the_application_font_and_the_heavy_one_is_registered() {
    init_global_font(*qApp);
    QCOMPARE(QApplication::font().family(), QStringLiteral("Vistorra Hei"));
    // The strategy is a set of flags, so it is masked to test this one bit whatever others are
    // set.
    QCOMPARE(QApplication::font().styleStrategy() & QFont::PreferAntialias, QFont::PreferAntialias);
    QCOMPARE(qApp->styleSheet(), QStringLiteral("* { font-family: 'Vistorra Hei'; }"));
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Vistorra Hei Heavy")));
  }

  void every_text_has_a_finished_translation_in_every_language() {
    for (const QString &bundle : {QStringLiteral("language"), QStringLiteral("privacy_policy")}) {
      // Gets one list of context and source keys per language, appended in the order of the
      // languages list.
      QList<QStringList> keys;
      for (const QString &language : languages) {
        const QList<ts_message_s> messages = read_ts(ts_path(bundle, language));
        QVERIFY2(!messages.isEmpty(), qPrintable(ts_path(bundle, language)));
        QStringList unfinished, these;
        for (const ts_message_s &m : messages) {
          if (!m.finished) unfinished.append(m.context + QStringLiteral(": ") + m.source);
          these.append(m.context + QLatin1Char('|') + m.source);
        }
        QVERIFY2(unfinished.isEmpty(),
                 qPrintable(language + QStringLiteral(": ") + unfinished.join(QStringLiteral("; "))));
        keys.append(these);
      }
      // Compares whole lists, so the three files must hold the same messages in the same order,
      // not merely the same set.
      QCOMPARE(keys[1], keys[0]);
      QCOMPARE(keys[2], keys[0]);
    }
  }

  // Traditional Chinese in Taiwan's own words, not the simplified text converted character by
  // character or read as program jargon; "click" is one word throughout.
  void traditional_chinese_reads_in_taiwan_phrasing() {
    // Keyed by source text alone: where a source occurs twice, the later message replaces the
    // earlier, and privacy_policy is read after language.
    QHash<QString, QString> translated;
    QStringList mainland;
    const QStringList foreign{QStringLiteral("影象"),   QStringLiteral("引數"), QStringLiteral("許可權"),
                              QStringLiteral("攝像頭"), QStringLiteral("映象"), QStringLiteral("單擊"),
                              QStringLiteral("點擊"),   QStringLiteral("實時")};
    for (const QString &bundle : {QStringLiteral("language"), QStringLiteral("privacy_policy")}) {
      for (const ts_message_s &m : read_ts(ts_path(bundle, QStringLiteral("zh_TW")))) {
        translated.insert(m.source, m.translation);
        for (const QString &word : foreign)
          if (m.translation.contains(word)) mainland.append(word + QStringLiteral(" in ") + m.translation.left(60));
      }
    }
    // Hits are gathered over both bundles first, so one failure lists them all.
    QVERIFY2(mainland.isEmpty(), qPrintable(mainland.join(QLatin1Char('\n'))));
    const struct {
      const char *source, *expected;
    } rows[] = {{"图像参数", "影像參數"},
                {"图像亮度", "影像亮度"},
                {"单击开始录像", "點選開始錄影"},
                {"点击选择分辨率", "點選選擇解析度"},
                {"实时预览", "即時預覽"}};
    // A source that is absent from both bundles yields an empty string here and so fails the
    // comparison.
    for (const auto &row : rows)
      QCOMPARE(translated.value(QString::fromUtf8(row.source)), QString::fromUtf8(row.expected));
  }

  void the_compiled_translations_load_and_the_licence_placeholders_are_there() {
    for (const QString &language : languages) {
      QTranslator application, license, privacy;
      QVERIFY(application.load(QStringLiteral(":/i18n/language_%1.qm").arg(language)));
      QVERIFY(license.load(QStringLiteral(":/i18n/license_%1.qm").arg(language)));
      // QTranslator::translate returns an empty string for an unknown key, unlike
      // QCoreApplication::translate, which falls back to the source. Getting the key back
      // therefore proves that the entry exists.
      QCOMPARE(license.translate("license", "license_translation_ready"), QStringLiteral("license_translation_ready"));
      QVERIFY(privacy.load(QStringLiteral(":/resources/privacy/i18n/privacy_policy_%1.qm").arg(language)));
      QVERIFY(!privacy.translate("FrmPrivacyPolicy", "同意并继续").isEmpty());
    }
  }

  void the_user_manuals_lie_beside_the_program_as_pdf_files() {
    for (const char *name : {"SoftwareOperationInstructionsZhCn.pdf", "SoftwareOperationInstructionsZhTw.pdf",
                             "SoftwareOperationInstructionsEn.pdf"}) {
      // The path starts from the executable's folder, so the result does not depend on the working
      // directory.
      QFile manual(QCoreApplication::applicationDirPath() + QStringLiteral("/docs/software_operation_instructions/") +
                   QLatin1String(name));
      QVERIFY2(manual.open(QIODevice::ReadOnly), name);
      const QByteArray bytes = manual.readAll();
      QVERIFY(bytes.startsWith("%PDF-"));
      // This searches the raw bytes, so the key is found only where the PDF stores that dictionary
      // uncompressed.
      QVERIFY(bytes.contains("/FontFile2"));  // the application font is embedded
    }
  }

  void every_translated_character_is_in_the_application_font() {
    // Registers the fonts here as well, so the test does not depend on the earlier font test
    // having run.
    init_global_font(*qApp);
    const QFontMetrics regular(QFont(QStringLiteral("Vistorra Hei")));
    const QFontMetrics heavy(QFont(QStringLiteral("Vistorra Hei Heavy")));
    QString missing;
    for (const QString &bundle : {QStringLiteral("language"), QStringLiteral("privacy_policy")}) {
      for (const QString &language : languages) {
        for (const ts_message_s &m : read_ts(ts_path(bundle, language))) {
          // Source texts are checked too, since they are what is shown when a lookup finds
          // nothing. UCS-4 keeps a character beyond the 16-bit range as one value instead of two
          // surrogate halves.
          for (const char32_t c : (m.source + m.translation).toUcs4()) {
            if (c <= U' ' || c == U'\u00a0') continue;
            // Characters lacking in the regular font are collected once each and reported together
            // at the end, whereas the first one lacking in the heavy font ends the test at once.
            if (!regular.inFontUcs4(c) && !missing.contains(QString::fromUcs4(&c, 1)))
              missing += QString::fromUcs4(&c, 1);
            QVERIFY2(heavy.inFontUcs4(c) || c == U'\u00a0', qPrintable(QString::fromUcs4(&c, 1)));
          }
        }
      }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
  }
};

SUITE_QTEST_MAIN(app_startup_test)
#include "app_startup_test.moc"
