// The settings window as a user meets it: what the first construction writes, each editor writing
// its key at once (and the "general" keys read back by the next start), the hidden OSD row, the
// user manual chosen by the language, the kept geometry, and a picture of every page.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QTabWidget>
#include <QTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <windows.h>

#include "frm_firmware_upgrade.h"
#include "frm_settings.h"
#include "input_events.h"
#include "modal_driver.h"
#include "platform/platform_adapter_i.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "shell_test_support.h"
#include "visible_text_check.h"

namespace {

// The per-user Run key, whose values Windows starts at logon. Auto start shows up here as one
// value.
constexpr WCHAR run_key[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Asks only whether the value exists: type, data and size pointers are null, so its content plays
// no part. A missing Run key counts as no value. The status is kept aside so that the key is
// closed on both outcomes.
bool run_value_present() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const LSTATUS status = RegQueryValueExW(key, u"VelkClient", nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// Searches the whole tree below the window by object name and type. A widget of another type under
// that name counts as missing, and qFatal ends the program, so callers can use the result without
// a null check.
template <typename T>
T *child(QWidget *window, const char *name) {
  T *widget = window->findChild<T *>(QLatin1String(name));
  if (!widget) qFatal("no child %s", name);
  return widget;
}

// Sends a release with no press before it, so that one call adds exactly one to the count kept for
// the OSD time label.
void release_on(QWidget *widget) { QTest::mouseRelease(widget, Qt::LeftButton, {}, widget->rect().center()); }

// "objectName=text" of every visible text of the window.
QStringList visible_texts(QWidget *window) {
  QStringList texts;
  for (QWidget *widget : window->findChildren<QWidget *>()) {
    // A widget on a page of the stack that is not current is not visible either, so the list
    // covers the open page and what surrounds it.
    if (!widget->isVisible()) continue;
    const QString text = panel_test::visible_text_of(widget);
    if (!text.isEmpty()) texts.append(widget->objectName() + QLatin1Char('=') + text);
  }
  return texts;
}

}  // namespace

// Receives the URLs the window asks the desktop to open.
class url_catcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // Has to be a slot of this name, since QDesktopServices calls its handler by the name given in
  // initTestCase. It records the URL and starts no viewer.
  void open(const QUrl &url) { opened.append(url); }
};

// Qt Test runs initTestCase once, init before each test and cleanupTestCase at the end. Most tests
// change an editor or the stored file and then read the other side, using a restarted_settings
// made after the change.
class settings_window_test : public QObject {
  Q_OBJECT

  QTemporaryDir home;
  url_catcher urls;
  // Paths of the placeholder manuals created by this run. Only these are deleted at the end, so
  // manuals that were already beside the program stay.
  QStringList manuals_made;

  // Removing the folder recursively takes the folder itself too, so it is made again for the test
  // that follows. A settings file that does not exist yet is no error.
  void remove_settings_file() {
    QFile::remove(app_config::settings_file_path());
    QDir(home.path()).removeRecursively();
    QDir().mkpath(home.path());
  }

 private slots:
  void initTestCase() {
    register_application_resources();
    shell_test::use_data_home(home);
    // The window's texts are Chinese and the page drawing test rejects missing glyphs. A failure
    // here ends the run, as Qt Test runs no test after a failed initTestCase.
    QVERIFY(shell_test::use_cjk_font());
    // From here on every file URL given to QDesktopServices goes to urls, which must live until
    // the handler is unset in cleanupTestCase.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    // The three manuals beside the program, as the installation ships them.
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/docs/software_operation_instructions"));
    QDir().mkpath(folder.path());
    for (const char *name : {"SoftwareOperationInstructionsZhCn.pdf", "SoftwareOperationInstructionsZhTw.pdf",
                             "SoftwareOperationInstructionsEn.pdf"}) {
      const QString path = folder.filePath(QLatin1String(name));
      // An existing manual is neither overwritten nor listed for removal.
      if (QFile::exists(path)) continue;
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      // A header and an end marker are enough: the tests look at which file is asked for and never
      // at its pages.
      file.write("%PDF-1.4\n%%EOF\n");
      manuals_made.append(path);
    }
  }

  void cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    for (const QString &path : manuals_made) QFile::remove(path);
  }

  // Each test starts as a first start does, without stored settings, and with no URLs recorded, so
  // the exact counts of opened URLs hold.
  void init() {
    remove_settings_file();
    urls.opened.clear();
  }

  void the_first_construction_writes_only_the_two_folder_keys() {
    QVERIFY(!QFile::exists(app_config::settings_file_path()));
    frm_settings window;
    shell_test::restarted_settings stored;
    QStringList keys = stored.keys();
    // Sorted, so that the comparison does not depend on the order in which the keys are returned.
    keys.sort();
    // The extra parentheses keep the comma inside the braces from being taken as a separator of
    // the macro's arguments. Any third key stored by the constructor fails here.
    QCOMPARE(keys, (QStringList{"paths/recordDir", "paths/snapshotDir"}));
    QCOMPARE(stored.value("paths/snapshotDir").toString(),
             QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QCOMPARE(stored.value("paths/recordDir").toString(),
             QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    // The editors show the defaults.
    QVERIFY(child<QCheckBox>(&window, "chkHardwareAcceleration")->isChecked());
    QVERIFY(!child<QCheckBox>(&window, "chkOsdTime")->isChecked());
    QVERIFY(child<QCheckBox>(&window, "chkAutoStart")->isChecked());
    QVERIFY(child<QRadioButton>(&window, "rbCloseExit")->isChecked());
    // The item data is the value that gets stored, while the item text is what the user reads, so
    // the data is compared.
    QCOMPARE(child<QComboBox>(&window, "cboRecFormat")->currentData().toString(), QStringLiteral("mp4"));
    QCOMPARE(child<QComboBox>(&window, "cboLanguage")->currentData().toString(), QStringLiteral("zh_CN"));
    QCOMPARE(window.windowTitle(), QStringLiteral("设置"));
  }

  void stored_values_are_shown_and_unknown_choices_show_the_first_item() {
    {
      // The block lets go of this settings object before the window is built and reads the values.
      auto settings = app_config::open_settings();
      // The general keys pass through settings_key and the video keys do not, because Qt gives a
      // group called "general" a special name in the file (see
      // general_settings_survive_a_restart).
      settings->setValue(app_config::settings_key("general/closeMode"), true);
      // No item of the language box has this value, so the box falls back to its first item.
      settings->setValue(app_config::settings_key("general/language"), "fr");
      settings->setValue("video/recordFormat", "mov");
      settings->setValue("video/osdTimeEnabled", true);
    }
    frm_settings window;
    QVERIFY(child<QRadioButton>(&window, "rbCloseTray")->isChecked());
    QVERIFY(window.close_to_tray());
    QCOMPARE(child<QComboBox>(&window, "cboLanguage")->currentText(), QStringLiteral("简体中文"));
    QCOMPARE(window.record_format(), QStringLiteral("mov"));
    QVERIFY(child<QCheckBox>(&window, "chkOsdTime")->isChecked());
    // The unmatched language stays stored until the user chooses or the window closes.
    QCOMPARE(shell_test::restarted_settings().value("general/language").toString(), QStringLiteral("fr"));
  }

  void every_editor_writes_its_key_at_once_and_announces_what_others_follow() {
    frm_settings window;
    QSignalSpy formats(&window, &frm_settings::recordFormatChanged);
    QSignalSpy acceleration(&window, &frm_settings::hardwareAccelerationChanged);
    QSignalSpy osd_time(&window, &frm_settings::osdTimeEnabledChanged);
    QSignalSpy osd_info(&window, &frm_settings::osdInfoEnabledChanged);
    QSignalSpy close_mode(&window, &frm_settings::closeModeChanged);

    // One row of the table: the key, the edit that should write it, the value expected in the
    // file, and the spy on the signal that announces it. A null spy means that no announcement is
    // checked for that key.
    struct edit_s {
      const char *key;
      std::function<void()> change;
      QVariant expected;
      QSignalSpy *spy;
    };
    const QString snaps = home.path() + "/snaps";
    const QString records = home.path() + "/records";
    // Each row moves its editor away from the default, since setting the same index or text again
    // would emit no change. A click flips a box: hardware acceleration starts checked, so false is
    // expected, while the OSD time starts unchecked and becomes true.
    const QList<edit_s> edits{
        {"paths/snapshotDir", [&] { child<QLineEdit>(&window, "editSnapDir")->setText(snaps); }, snaps, nullptr},
        {"paths/recordDir", [&] { child<QLineEdit>(&window, "editRecDir")->setText(records); }, records, nullptr},
        {"video/recordFormat", [&] { child<QComboBox>(&window, "cboRecFormat")->setCurrentIndex(2); }, "avi", &formats},
        {"video/hardwareAcceleration", [&] { child<QCheckBox>(&window, "chkHardwareAcceleration")->click(); }, false,
         &acceleration},
        {"video/osdTimeEnabled", [&] { child<QCheckBox>(&window, "chkOsdTime")->click(); }, true, &osd_time},
        {"video/osdInfoEnabled", [&] { child<QCheckBox>(&window, "chkOsdInfo")->click(); }, true, &osd_info},
        {"general/language", [&] { child<QComboBox>(&window, "cboLanguage")->setCurrentIndex(1); }, "zh_TW", nullptr},
        {"general/closeMode", [&] { child<QRadioButton>(&window, "rbCloseTray")->click(); }, true, &close_mode},
        {"general/autoStart", [&] { child<QCheckBox>(&window, "chkAutoStart")->click(); }, false, nullptr},
    };
    for (const edit_s &edit : edits) {
      // Counted before the edit, so that the check below demands exactly one announcement for it,
      // neither none nor two.
      const int before = edit.spy ? int(edit.spy->count()) : 0;
      edit.change();
      // Read as the next start reads the file.
      const shell_test::restarted_settings stored;
      // Checked first, because a missing key would otherwise only show up as an empty value,
      // without its name.
      QVERIFY2(stored.contains(edit.key), edit.key);
      // Compared as text, because an INI file hands values back as strings: a stored false is read
      // as "false", which is also what the expected QVariant(false) turns into.
      QCOMPARE(stored.value(edit.key).toString(), edit.expected.toString());
      if (edit.spy) {
        QCOMPARE(edit.spy->count(), before + 1);
        QCOMPARE(edit.spy->last().at(0).toString(), edit.expected.toString());
      }
    }
    // The last row of the table switched auto start off, which must have taken the Run value away
    // without the window being closed.
    QVERIFY(!run_value_present());

    // Back to "exit": one more announcement, false.
    child<QRadioButton>(&window, "rbCloseExit")->click();
    // One announcement came from the table (true) and one from this click (false). Two radio
    // buttons change state in a switch, yet it must be announced only once.
    QCOMPARE(close_mode.count(), 2);
    QCOMPARE(close_mode.last().at(0).toBool(), false);
    QCOMPARE(shell_test::restarted_settings().value("general/closeMode").toBool(), false);
    // On again: the Run value has to be back at once, just as it went.
    child<QCheckBox>(&window, "chkAutoStart")->click();
    QVERIFY(run_value_present());
  }

  void a_folder_chosen_in_the_dialog_is_shown_and_stored_and_a_cancel_changes_nothing() {
    frm_settings window;
    window.show();
    const QString snaps = home.path() + "/snaps";
    QVERIFY(QDir().mkpath(snaps));
    auto *field = child<QLineEdit>(&window, "editSnapDir");
    QCOMPARE(field->actions().size(), 1);
    QAction *choose = field->actions().first();
    QCOMPARE(choose->toolTip(), QStringLiteral("选择抓拍保存目录"));
    // textChanged is emitted only when the text really differs, so this count shows whether a
    // choice changed the field.
    QSignalSpy edits(field, &QLineEdit::textChanged);
    // The driver must exist before the action is triggered, since it has to answer the dialog that
    // the trigger opens. A check that fails inside the lambda leaves only the lambda, though the
    // test is still marked as failed.
    const auto choose_with = [&](std::function<void(QFileDialog *)> answer) {
      panel_test::answer_next<QFileDialog> driver(std::move(answer));
      choose->trigger();
      QVERIFY(driver.answered());
    };

    choose_with([&](QFileDialog *dialog) {
      QCOMPARE(dialog->windowTitle(), QStringLiteral("选择保存目录"));
      dialog->selectFile(snaps);
      // accept is protected in QFileDialog but public in QDialog. The call is virtual, so
      // QFileDialog's own version still runs.
      static_cast<QDialog *>(dialog)->accept();  // QFileDialog::accept, as its button calls it
    });
    QCOMPARE(field->text(), snaps);
    QCOMPARE(shell_test::restarted_settings().value("paths/snapshotDir").toString(), snaps);
    QCOMPARE(edits.count(), 1);

    choose_with([](QFileDialog *dialog) { dialog->reject(); });
    QCOMPARE(field->text(), snaps);
    choose_with([&](QFileDialog *dialog) {  // the folder already shown: no change, no write
      // The dialog opens in the folder that the field shows.
      QCOMPARE(QDir(dialog->directory()).absolutePath(), snaps);
      dialog->selectFile(snaps);
      static_cast<QDialog *>(dialog)->accept();  // QFileDialog::accept, as its button calls it
    });
    // Still the one change from the first choice: neither the cancel nor choosing the same folder
    // again touched the field.
    QCOMPARE(edits.count(), 1);
  }

  // The stored key and the Run entry are made to disagree on purpose. Closing stores the box's
  // state, false, but must not apply it to the registry, or it would undo an entry that something
  // else made after the click.
  void closing_writes_the_auto_start_key_again_but_leaves_the_run_entry_alone() {
    frm_settings window;
    window.show();
    child<QCheckBox>(&window, "chkAutoStart")->click();  // off: the Run entry goes at once
    QVERIFY(!run_value_present());
    platform::platform_adapter()->set_auto_start(true);  // made again from elsewhere
    QVERIFY(window.close());
    QCOMPARE(shell_test::restarted_settings().value("general/autoStart").toBool(), false);
    QVERIFY(run_value_present());
  }

  void general_settings_survive_a_restart() {
    {
      // The window is destroyed without being shown or closed, so no close event runs and the
      // values below can only come from the editors writing at once.
      frm_settings window;
      child<QRadioButton>(&window, "rbCloseTray")->click();
      child<QComboBox>(&window, "cboLanguage")->setCurrentIndex(2);
      child<QCheckBox>(&window, "chkAutoStart")->click();
    }
    const shell_test::restarted_settings stored;
    QCOMPARE(stored.value("general/closeMode").toBool(), true);
    QCOMPARE(stored.value("general/language").toString(), QStringLiteral("en"));
    QCOMPARE(stored.value("general/autoStart").toBool(), false);
    // One section for the group in the file's own text, under the name Qt reads back as "General".
    QFile file(app_config::settings_file_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Qt reserves [General] for keys without a group and writes a real group of that name as
    // [%General]. More than one such section, or one spelled [general], would mean that the keys
    // were written under different names.
    QVERIFY2(text.count("[%General]") == 1, text.constData());
    QVERIFY2(!text.contains("[general]"), text.constData());
  }

  void the_general_settings_a_previous_run_left_in_the_file_are_shown() {
    QFile file(app_config::settings_file_path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Written by hand rather than through QSettings, so this fixes the format that earlier files
    // have. All three values differ from the defaults, so a window that ignored the file would
    // fail.
    file.write("[%General]\nautoStart=false\ncloseMode=true\nlanguage=zh_TW\n");
    // Closed before the window is built, so that the buffered text has reached the file.
    file.close();
    frm_settings window;
    QVERIFY(child<QRadioButton>(&window, "rbCloseTray")->isChecked());
    QVERIFY(!child<QCheckBox>(&window, "chkAutoStart")->isChecked());
    QCOMPARE(child<QComboBox>(&window, "cboLanguage")->currentData().toString(), QStringLiteral("zh_TW"));
  }

  void ten_quick_releases_on_the_osd_time_label_reveal_the_osd_info_row() {
    frm_settings window;
    window.show();
    auto *label = child<QLabel>(&window, "lblOsdTime");
    auto *info_label = child<QLabel>(&window, "lblOsdInfo");
    auto *info = child<QCheckBox>(&window, "chkOsdInfo");
    // The row is on the video page. That page must be current for isVisible at the end to become
    // true.
    child<QPushButton>(&window, "navVideo")->click();
    // isHidden is true only for a widget hidden explicitly, whereas isVisible is also false for
    // one that merely sits on another page.
    QVERIFY(info->isHidden() && info_label->isHidden());
    for (int i = 0; i < 9; ++i) release_on(label);
    QVERIFY(info->isHidden());
    QTest::mousePress(label, Qt::LeftButton);  // presses do not count
    QVERIFY(info->isHidden());
    // The tenth release. Had the press above been counted, the row would have been revealed
    // already.
    release_on(label);
    QVERIFY(info->isVisible() && info_label->isVisible());
  }

  void a_pause_of_more_than_one_and_a_half_seconds_starts_the_count_again() {
    frm_settings window;
    window.show();
    child<QPushButton>(&window, "navVideo")->click();
    auto *label = child<QLabel>(&window, "lblOsdTime");
    auto *info = child<QCheckBox>(&window, "chkOsdInfo");
    // Eight releases, the pause, then nine: 17 in all. Were the count carried over the pause, the
    // second release after it would be the tenth and reveal the row. Counted afresh, nine are one
    // short and the next one reveals it.
    for (int i = 0; i < 8; ++i) release_on(label);
    QTest::qWait(1600);  // the pause itself is what is tested
    for (int i = 0; i < 9; ++i) release_on(label);
    QVERIFY(info->isHidden());
    release_on(label);
    QVERIFY(info->isVisible());
  }

  void the_user_manual_follows_the_language_chosen_a_moment_ago() {
    frm_settings window;
    window.show();
    auto *manual = child<QLabel>(&window, "lblSoftwareOperationInstructions");
    auto *language = child<QComboBox>(&window, "cboLanguage");
    // Emitting the label's signal stands in for a click on its link.
    emit manual->linkActivated("software_operation_instructions");
    QCOMPARE(urls.opened.size(), 1);
    QVERIFY(
        urls.opened.last().toLocalFile().endsWith("docs/software_operation_instructions/"
                                                  "SoftwareOperationInstructionsZhCn.pdf"));

    // The language box is on this page, so its change appears in the lists compared below.
    child<QPushButton>(&window, "navGeneral")->click();
    const QStringList before = visible_texts(&window);
    // Looked up by its stored value, so the test does not depend on the order of the languages.
    language->setCurrentIndex(language->findData("en"));
    QStringList after = visible_texts(&window);
    // Only the combo box itself shows the new choice; every other text stays in the language of this run.
    after.replaceInStrings("cboLanguage=English", "cboLanguage=简体中文");
    QCOMPARE(after, before);
    QCOMPARE(shell_test::restarted_settings().value("general/language").toString(), QStringLiteral("en"));

    emit manual->linkActivated("software_operation_instructions");
    QCOMPARE(urls.opened.size(), 2);
    QVERIFY(urls.opened.last().toLocalFile().endsWith("SoftwareOperationInstructionsEn.pdf"));
    language->setCurrentIndex(language->findData("zh_TW"));
    emit manual->linkActivated("software_operation_instructions");
    QVERIFY(urls.opened.last().toLocalFile().endsWith("SoftwareOperationInstructionsZhTw.pdf"));
    emit manual->linkActivated("privacy_policy");  // not this label's link
    // The three are the simplified Chinese, English and traditional Chinese manuals. The foreign
    // link added none.
    QCOMPARE(urls.opened.size(), 3);
  }

  void a_missing_manual_is_reported_in_a_warning() {
    const QString path = QCoreApplication::applicationDirPath() +
                         "/docs/software_operation_instructions/SoftwareOperationInstructionsEn.pdf";
    const QString aside = path + ".aside";
    // Only the English manual is moved away. The other two stay, so opening one of them in its
    // place would be caught by the check on urls at the end.
    QVERIFY(QFile::rename(path, aside));
    // Stored before the window is built, which takes its language from the settings.
    app_config::set_value("general/language", "en");
    {
      frm_settings window;
      // Has to be in place before the link is activated, because the warning is answered while the
      // handler is still running.
      shell_test::message_box_answerer answerer;
      emit child<QLabel>(&window, "lblSoftwareOperationInstructions")->linkActivated("software_operation_instructions");
      QCOMPARE(answerer.seen, QStringList{"打开软件操作说明失败|未找到软件操作说明文件，请联系技术支持。"});
    }
    QVERIFY(QFile::rename(aside, path));
    // The missing file was noticed before the desktop was asked to open anything.
    QVERIFY(urls.opened.isEmpty());
  }

  void the_document_links_open_the_consent_dialog_view_only_on_the_right_tab() {
    frm_settings window;
    window.show();
    struct case_s {
      const char *label;
      const char *link;
      int tab;  // -1: no dialog
    };
    // The privacy label answers both document links, each with its own tab. The license label
    // answers only its own link, and the manual's link opens no dialog from the privacy label.
    const case_s cases[] = {{"lblPrivacyPolicy", "privacy_policy", 0},
                            {"lblPrivacyPolicy", "license_agreement", 1},
                            {"lblLicenseAgreement", "license_agreement", 1},
                            {"lblLicenseAgreement", "privacy_policy", -1},
                            {"lblPrivacyPolicy", "software_operation_instructions", -1}};
    for (const case_s &entry : cases) {
      // Stays -1 when no dialog is met, which is what the rows without a dialog expect. A dialog
      // without its tab widget also leaves -1 and so fails a row that expects a tab.
      int shown_tab = -1;
      bool modal = false;
      QTimer closer;
      closer.setInterval(20);
      // The dialog holds up the emit below until it is closed, so it has to be examined and
      // rejected from a timer running in the dialog's own event loop.
      connect(&closer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // The class is tested by name, and any other modal window is left alone until the next
        // tick.
        if (!dialog || !dialog->inherits("FrmPrivacyPolicy")) return;
        modal = dialog->isModal();
        if (auto *tabs = dialog->findChild<QTabWidget *>("documentTabs")) shown_tab = tabs->currentIndex();
        dialog->reject();
      });
      closer.start();
      emit child<QLabel>(&window, entry.label)->linkActivated(entry.link);
      closer.stop();
      QCOMPARE(shown_tab, entry.tab);
      // Only meaningful when a dialog was met; otherwise modal was never set.
      if (entry.tab >= 0) QVERIFY(modal);
      QVERIFY(!window.findChild<QDialog *>());  // destroyed when the handler returned
    }
  }

  void closing_saves_every_key_and_the_geometry_which_the_next_window_takes() {
    QSize size;
    {
      frm_settings window;
      window.show();
      window.resize(700, 520);
      // Read back instead of assumed, as the window's size limits may change what was asked for.
      size = window.size();
      QVERIFY(window.close());
      QVERIFY(window.isHidden());
      const shell_test::restarted_settings stored;
      // Closing stores all ten keys although no editor was touched, whereas construction alone
      // stores only the two folders.
      for (const char *key : {"paths/snapshotDir", "paths/recordDir", "video/recordFormat",
                              "video/hardwareAcceleration", "video/osdTimeEnabled", "video/osdInfoEnabled",
                              "general/language", "general/closeMode", "general/autoStart", "window/settingsGeometry"})
        QVERIFY2(stored.contains(key), key);
    }
    frm_settings again;
    // The second window is never shown, so the stored geometry must already be applied by its
    // constructor.
    QCOMPARE(again.size(), size);
  }

  void the_navigation_shows_one_page_per_button() {
    frm_settings window;
    auto *stack = child<QStackedWidget>(&window, "contentStack");
    QCOMPARE(stack->currentIndex(), 0);
    QVERIFY(child<QPushButton>(&window, "navGeneral")->isChecked());
    const char *buttons[] = {"navGeneral", "navVideo", "navUpgrade", "navAbout"};
    // Runs backwards because page 0 is shown at the start: a first click on navGeneral would prove
    // nothing. From 3 down to 0, every click has to change the page.
    for (int i = 3; i >= 0; --i) {
      child<QPushButton>(&window, buttons[i])->click();
      QCOMPARE(stack->currentIndex(), i);
    }
    auto *page = window.findChild<frm_firmware_upgrade *>();
    QVERIFY(page);
    QCOMPARE(page->parentWidget(), child<QWidget>(&window, "pageUpgrade"));
  }

  void the_upgrade_page_passes_its_two_signals_on() {
    frm_settings window;
    auto *page = window.findChild<frm_firmware_upgrade *>();
    QSignalSpy requested(&window, &frm_settings::upgrade_requested);
    QSignalSpy finished(&window, &frm_settings::upgrade_finished);
    // Emitted straight from the page, so no upgrade runs. The window must pass the arguments on
    // unchanged, and the page must not count as upgrading afterwards.
    emit page->upgrade_requested("/packages/fw.pkg");
    emit page->upgrade_finished(false);
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toString(), QStringLiteral("/packages/fw.pkg"));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(!page->is_upgrading());
  }

  void the_about_page_shows_the_version_and_the_build_date() {
    frm_settings window;
    // The version is spelled out here, so this line has to change together with the program's
    // version.
    QCOMPARE(child<QLabel>(&window, "lblAppVersion")->text(), QStringLiteral("版本：1.0.1"));
    const QString built = child<QLabel>(&window, "lblBuildTime")->text();
    // The anchors require the whole label to be the prefix, a date and a time to the minute; a
    // time with seconds would fail.
    QVERIFY2(QRegularExpression("^编译日期：\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}$").match(built).hasMatch(),
             qPrintable(built));
    // Only the end of the address is checked, which leaves the host open.
    QVERIFY(child<QLabel>(&window, "lblGetLatestVersion")->text().contains("/service.html"));
  }

  void every_page_is_drawn_with_its_texts_in_the_font_and_fitting() {
    frm_settings window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *stack = child<QStackedWidget>(&window, "contentStack");
    const char *names[] = {"settings_general", "settings_video", "settings_upgrade", "settings_about"};
    const char *buttons[] = {"navGeneral", "navVideo", "navUpgrade", "navAbout"};
    // The loop runs to the number of pages in the stack, so a new page needs an entry in both
    // arrays above, in the stack's order.
    for (int i = 0; i < stack->count(); ++i) {
      child<QPushButton>(&window, buttons[i])->click();
      QCOMPARE(stack->currentIndex(), i);
      // Lets the pending layout and paint events of the new page run before it is pictured and
      // measured.
      QCoreApplication::processEvents();
      QVERIFY(QFile::exists(panel_test::save_picture(&window, names[i])));
      // Checked page by page, since a page has to be current for its texts to be visible. On
      // failure the message lists every text found, one per line.
      const QStringList missing = panel_test::texts_with_missing_glyphs(&window);
      QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
      const QStringList cut = panel_test::texts_that_do_not_fit(&window);
      QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    }
  }
};

SUITE_QTEST_MAIN(settings_window_test)
#include "settings_window_test.moc"
