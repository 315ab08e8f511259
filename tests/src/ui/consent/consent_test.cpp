// The consent gate and its dialog: which stored versions let the program start without asking,
// what accepting and declining store, the agree button following the check box, the view-only
// form, the licence page and privacy translation chosen by language, and the table of contents.
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <functional>
#include <memory>

#include "app_config/app_config.h"
#include "frm_privacy_policy.h"
#include "privacy_consent.h"
#include "qtest_main.h"
#include "register_resources.h"

namespace {

// Runs `act` on the consent dialog once its modal loop runs; returns check_privacy_consent's answer.
bool consent_with(const std::function<void(FrmPrivacyPolicy *)> &act, bool *dialog_shown = nullptr) {
  // Stays false unless the queued call below really finds the dialog, which is how a start without
  // a question is told from an answered one.
  bool shown = false;
  QObject scope;  // a dialog that never shows leaves no pending call behind
  // Queued before the blocking call further down, because a zero timer fires only once an event
  // loop runs, here the dialog's own modal loop. The captures by reference hold because this
  // function does not return before that loop has ended.
  QTimer::singleShot(0, &scope, [&] {
    // The gate creates its dialog itself and hands out no pointer, so it is looked up as the
    // active modal widget. A modal widget of another class gives null and `act` is not run.
    auto *dialog = qobject_cast<FrmPrivacyPolicy *>(QApplication::activeModalWidget());
    if (!dialog) return;
    shown = true;
    // `act` has to end the dialog, by a button, a key or a close, or the modal loop goes on and
    // the call below does not return.
    act(dialog);
  });
  const bool result = check_privacy_consent(nullptr);
  if (dialog_shown) *dialog_shown = shown;
  return result;
}

// Searches all descendants by type and object name. The tests dereference the result directly, so
// a widget renamed in the form must be renamed here too.
template <typename T>
T *child(QWidget *dialog, const char *name) {
  return dialog->findChild<T *>(QString::fromLatin1(name));
}

// A missing key reads as an empty string, which the tests of declining take to mean that nothing
// was stored.
QString stored(const char *key) { return app_config::value(QString::fromLatin1(key)).toString(); }

}  // namespace

class consent_test : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> data_home;
  // Parent of the installed translators, kept apart from the dialogs so that a test can end a
  // language without ending the program.
  std::unique_ptr<QObject> translator_owner;

  void install_translator_for(const QString &language) {
    translator_owner = std::make_unique<QObject>();
    // Stored before the install call, whose choice of language depends on it. A null string leaves
    // the setting alone, while an empty one would be written.
    if (!language.isNull()) app_config::set_value(QStringLiteral("general/language"), language);
    install_privacy_translator(translator_owner.get());
  }

 private slots:
  void initTestCase() { register_application_resources(); }
  void init() {
    // A new directory for each test, so that versions accepted in one test do not let the next one
    // pass without a dialog.
    data_home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", data_home->path().toLocal8Bit());
  }
  void cleanup() {
    translator_owner.reset();  // its translators leave the application with it
    data_home.reset();
  }

  // A stored value wins over the locale and comes back unchanged: stored zh_HK stays zh_HK, while
  // the locale zh_HK maps to zh_TW. English locales give en, and what is neither English nor one
  // of the three traditional Chinese locales, such as de_DE or C, gives zh_CN.
  void privacy_language_follows_the_stored_value_else_the_system_locale() {
    const struct {
      const char *stored, *locale, *expected;
    } rows[] = {
        {"", "zh_TW", "zh_TW"},      {"", "zh_HK", "zh_TW"}, {"", "zh_MO", "zh_TW"},      {"", "en_GB", "en"},
        {"", "en_US", "en"},         {"", "de_DE", "zh_CN"}, {"", "zh_CN", "zh_CN"},      {"", "C", "zh_CN"},
        {"zh_HK", "en_US", "zh_HK"}, {"en", "zh_CN", "en"},  {"zh_TW", "de_DE", "zh_TW"},
    };
    for (const auto &row : rows)
      QCOMPARE(consent::privacy_language(QString::fromLatin1(row.stored), QString::fromLatin1(row.locale)),
               QString::fromLatin1(row.expected));
  }

  void current_versions_pass_without_a_dialog() {
    save_accepted_versions();
    // The versions are written out instead of taken from the program, so a new policy or licence
    // version means changing them here and in the next test.
    QCOMPARE(stored(consent::privacy_version_key), QStringLiteral("2026-09-24"));
    QCOMPARE(stored(consent::license_version_key), QStringLiteral("2026-09-30"));
    // Starts as true, so the check below passes only if consent_with wrote false into it.
    bool shown = true;
    // Rejecting makes an unexpected dialog fail the test at once instead of leaving it open.
    QVERIFY(consent_with([](FrmPrivacyPolicy *dialog) { dialog->reject(); }, &shown));
    QVERIFY(!shown);
  }

  // A null pointer means the key is not stored at all. The row with a leading space shows that
  // versions are compared exactly, without trimming, and the last two rows that one differing
  // version is enough to ask again.
  void missing_or_differing_versions_show_the_dialog_and_accepting_stores_both() {
    const struct {
      const char *privacy, *license;
    } rows[] = {{nullptr, nullptr},
                {"2026-09-24", nullptr},
                {" 2026-09-24", "2026-09-30"},
                {"2026-09-24", "2026-01-01"},
                {"2026-09-23", "2026-09-30"}};
    for (const auto &row : rows) {
      // Accepting in the previous pass stored both versions, so each row has to start from no
      // settings file.
      QFile::remove(app_config::settings_file_path());
      if (row.privacy)
        app_config::set_value(QString::fromLatin1(consent::privacy_version_key), QString::fromLatin1(row.privacy));
      if (row.license)
        app_config::set_value(QString::fromLatin1(consent::license_version_key), QString::fromLatin1(row.license));
      bool shown = false;
      const bool accepted = consent_with(
          [](FrmPrivacyPolicy *dialog) {
            // The box comes first: the agree button is disabled until it is ticked, and a click on
            // a disabled button would leave the dialog open.
            child<QCheckBox>(dialog, "agreeCheckBox")->setChecked(true);
            QTest::mouseClick(child<QPushButton>(dialog, "agreeButton"), Qt::LeftButton);
          },
          &shown);
      QVERIFY(shown);
      QVERIFY(accepted);
      // Both keys are checked in each row, so a stale value must be overwritten even where the
      // other version was already current.
      QCOMPARE(stored(consent::privacy_version_key), QStringLiteral("2026-09-24"));
      QCOMPARE(stored(consent::license_version_key), QStringLiteral("2026-09-30"));
    }
  }

  void declining_closing_or_escape_refuse_and_store_nothing() {
    const std::function<void(FrmPrivacyPolicy *)> ways[] = {
        [](FrmPrivacyPolicy *dialog) {
          QTest::mouseClick(child<QPushButton>(dialog, "declineButton"), Qt::LeftButton);
        },
        [](FrmPrivacyPolicy *dialog) { dialog->close(); },
        [](FrmPrivacyPolicy *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); },
    };
    // No clearing between the passes: each way must leave both keys empty, and the next pass
    // relies on that to be asked again.
    for (const auto &way : ways) {
      bool shown = false;
      QVERIFY(!consent_with(way, &shown));
      QVERIFY(shown);
      QVERIFY(stored(consent::privacy_version_key).isEmpty());
      QVERIFY(stored(consent::license_version_key).isEmpty());
    }
  }

  void the_agree_button_follows_the_check_box() {
    FrmPrivacyPolicy dialog;
    auto *agree = child<QPushButton>(&dialog, "agreeButton");
    auto *box = child<QCheckBox>(&dialog, "agreeCheckBox");
    QVERIFY(!agree->isEnabled());
    // Default even while disabled, so that Return agrees as soon as the box is ticked.
    QVERIFY(agree->isDefault());
    box->setChecked(true);
    QVERIFY(agree->isEnabled());
    box->setChecked(false);
    QVERIFY(!agree->isEnabled());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("隐私政策"));
    QCOMPARE(dialog.objectName(), QStringLiteral("FrmPrivacyPolicy"));
    QVERIFY(dialog.minimumSize() == QSize(720, 560));
  }

  void the_view_only_form_has_one_close_button_and_stores_nothing() {
    FrmPrivacyPolicy dialog(true, nullptr);
    // Another tab than the first is current when the form is shown, so the buttons' state is not
    // checked on the first page alone.
    dialog.findChild<QTabWidget *>(QStringLiteral("documentTabs"))->setCurrentIndex(1);
    // Needed before the visibility checks, since the children of a window that is not shown count
    // as invisible in any case.
    dialog.show();
    QVERIFY(!child<QCheckBox>(&dialog, "agreeCheckBox")->isVisible());
    QVERIFY(!child<QPushButton>(&dialog, "agreeButton")->isVisible());
    // The view-only form keeps the decline button and gives it the text for closing, so it still
    // ends the dialog by rejecting.
    auto *close = child<QPushButton>(&dialog, "declineButton");
    QCOMPARE(close->text(), QStringLiteral("关闭"));
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(rejected.count(), 1);
    // Passes when no settings file was created, and also when one exists without an accepted
    // version.
    QVERIFY(!QFile::exists(app_config::settings_file_path()) || stored(consent::privacy_version_key).isEmpty());
  }

  // Only exact language names select a page: en_US and zh_HK get the zh_CN text here, whereas the
  // privacy translation below finds en for en_US.
  void the_licence_page_follows_the_stored_language_and_falls_back_to_zh_CN() {
    const struct {
      const char *stored, *marker;
    } rows[] = {{nullptr, "最终用户许可协议"},        {"zh_CN", "最终用户许可协议"}, {"zh_TW", "終端使用者許可協議"},
                {"en", "End-User Licence Agreement"}, {"zh_HK", "最终用户许可协议"}, {"en_US", "最终用户许可协议"}};
    for (const auto &row : rows) {
      QFile::remove(app_config::settings_file_path());
      if (row.stored) app_config::set_value(QStringLiteral("general/language"), QString::fromLatin1(row.stored));
      const QString page = FrmPrivacyPolicy::loadLicenseHtml();
      // Null stands for no stored language, and the failure message needs a real string.
      QVERIFY2(page.contains(QString::fromUtf8(row.marker)), row.stored ? row.stored : "(none)");
      FrmPrivacyPolicy dialog;
      QVERIFY(child<QTextBrowser>(&dialog, "licenseBrowser")->toPlainText().contains(QString::fromUtf8(row.marker)));
    }
  }

  void the_privacy_translation_gives_the_dialog_and_the_page_their_language() {
    const struct {
      const char *stored, *title, *page_marker, *agree;
    } rows[] = {
        {"en", "Privacy Policy", "How to contact us", "Agree and Continue"},
        {"en_US", "Privacy Policy", "How to contact us", "Agree and Continue"},  // found by shortening
        {"zh_TW", "隱私政策", "如何聯絡我們", "同意並繼續"},
        {"zh_CN", "隐私政策", "如何联系我们", "同意并继续"},
        {"zh_HK", "隐私政策", "如何联系我们", "同意并继续"},  // no such file: the source texts
    };
    for (const auto &row : rows) {
      // Installed before the dialog is built, because tr() looks up a text at the moment it is
      // called.
      install_translator_for(QString::fromLatin1(row.stored));
      FrmPrivacyPolicy dialog;
      QCOMPARE(dialog.windowTitle(), QString::fromUtf8(row.title));
      QVERIFY2(
          child<QTextBrowser>(&dialog, "policyBrowser")->toPlainText().contains(QString::fromUtf8(row.page_marker)),
          row.stored);
      QCOMPARE(child<QPushButton>(&dialog, "agreeButton")->text(), QString::fromUtf8(row.agree));
      // A translator left in place would hide the source texts that the last row expects.
      translator_owner.reset();
    }
  }

  void a_table_of_contents_entry_scrolls_to_its_section() {
    FrmPrivacyPolicy dialog;
    // At this small size the policy is longer than the view, so there is a distance to scroll.
    dialog.resize(720, 560);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *browser = child<QTextBrowser>(&dialog, "policyBrowser");
    QCOMPARE(browser->verticalScrollBar()->value(), 0);
    // Emitting the signal stands for a click on the link and avoids searching for its position on
    // the page.
    emit browser->anchorClicked(QUrl(QStringLiteral("#s12")));
    QVERIFY(browser->verticalScrollBar()->value() > 0);
    const int at_last = browser->verticalScrollBar()->value();
    emit browser->anchorClicked(QUrl(QStringLiteral("#s1")));
    // Only compared with the position of section 12, since the first section may start below the
    // table of contents and need not be at 0.
    QVERIFY(browser->verticalScrollBar()->value() < at_last);
    // One link for each of the sections s1 to s12; a section added to the policy changes this
    // count.
    QCOMPARE(browser->toHtml().count(QStringLiteral("href=\"#s")), 12);
  }
};

SUITE_QTEST_MAIN(consent_test)
#include "consent_test.moc"
