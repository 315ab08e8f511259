/*
 * Fills the settings editors from the configuration, stores each change as it happens and tells
 * the running parts that must follow. load_settings sets the editors with their signals blocked,
 * so the handlers connected in init_signals react to later changes and not to loading. init_ui has
 * to run before init_signals, because it creates the upgrade page and the two folder actions that
 * are connected there. The navigation buttons choose pages of one stack by index, and the upgrade
 * page's two signals are passed on unchanged. closeEvent writes all keys once more, together with
 * the window geometry, unless an upgrade is running.
 */
#include "frm_settings.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app_config/app_config.h"
#include "frm_firmware_upgrade.h"
#include "frm_privacy_policy.h"
#include "platform/platform_adapter_i.h"
#include "ui_frm_settings.h"

namespace {

const QString snapshot_dir_key = QStringLiteral("paths/snapshotDir");
const QString record_dir_key = QStringLiteral("paths/recordDir");
const QString hardware_acceleration_key = QStringLiteral("video/hardwareAcceleration");
const QString osd_time_key = QStringLiteral("video/osdTimeEnabled");
const QString osd_info_key = QStringLiteral("video/osdInfoEnabled");
const QString record_format_key = QStringLiteral("video/recordFormat");
const QString language_key = QStringLiteral("general/language");
const QString close_mode_key = QStringLiteral("general/closeMode");
const QString auto_start_key = QStringLiteral("general/autoStart");
const QString geometry_key = QStringLiteral("window/settingsGeometry");

// Longest pause, in milliseconds, between two clicks on the OSD time label that still belong to
// one series; eventFilter measures it from click to click, not over the whole series.
constexpr qint64 osd_click_gap_ms = 1500;
constexpr int osd_reveal_clicks = 10;

const QString page_style = QStringLiteral(
    "QLabel { background: transparent; color: #C8CBD2; }"
    "QLineEdit { background-color: #2A2D33; border: 1px solid #3A3D44; border-radius: 4px; padding: 12px 0px 4px 0px; "
    "color: #FFFFFF; }QLineEdit:read-only { color: #C8CBD2; }"
    "QComboBox { background-color: #2A2D33; border: 1px solid #3A3D44; border-radius: 4px; padding: 4px 8px; "
    "color: #FFFFFF; }QComboBox::drop-down { width: 20px; border: none; }"
    "QComboBox QAbstractItemView { background-color: #2A2D33; border: 1px solid #3A3D44; selection-background-color: "
    "#3A3D43; color: #FFFFFF; outline: none; }");
const QString nav_button_style = QStringLiteral(
    "QPushButton { background: transparent; border: none; border-left: 3px solid transparent; padding: 6px 10px; "
    "text-align: left; color: #C8CBD2; font-size: 14px; }QPushButton:checked { background-color: "
    "rgba(255,255,255,0.06); border-left: 3px solid #dc2626; color: #FFFFFF; }QPushButton:hover:!checked { "
    "background-color: rgba(255,255,255,0.04); }");
const QString folder_field_style = QStringLiteral(
    "QLineEdit { background-color: #2A2D33; border: 1px solid #3A3D44; border-radius: 4px; padding: 4px 28px 4px 8px; "
    "color: #FFFFFF; }QLineEdit:hover { border: 1px solid #4A4D54; }QLineEdit:focus { border: 1px solid #2D7D46; }");
// %1 takes the unchecked picture and %2 the checked one; init_ui fills in both before it applies
// the sheet.
const QString radio_style = QStringLiteral(
    "QRadioButton { background: transparent; color: #C8CBD2; spacing: 6px; }QRadioButton::indicator { width: 18px; "
    "height: 18px; }QRadioButton::indicator:unchecked { image: url(%1); }QRadioButton::indicator:checked { image: "
    "url(%2); }");
const QString switch_style = QStringLiteral(
    "QCheckBox::indicator { width: 36px; height: 20px; }QCheckBox::indicator:unchecked { image: url(%1); }"
    "QCheckBox::indicator:checked { image: url(%2); }");

void set_styled(QWidget *widget, const QString &style) {
  // A plain QWidget subclass does not paint a style sheet background by itself; this attribute
  // makes Qt draw it.
  widget->setAttribute(Qt::WA_StyledBackground, true);
  widget->setStyleSheet(style);
}

// Selects the entry whose stored data equals `data`. A value that is not in the list, such as a
// hand-edited one, falls back to the first entry, so the order in which init_ui adds the entries
// decides the fallback.
void select_by_data(QComboBox *combo, const QString &data) {
  const int index = combo->findData(data);
  combo->setCurrentIndex(index >= 0 ? index : 0);
}

// The compiler's build date and time as "yyyy-MM-dd HH:mm", or "Unknown".
QString build_date_text() {
  // __DATE__ pads a one-digit day with a space, which the "dd" format would not match. "Jan  5
  // 2025" becomes "Jan 05 2025", and with the time 14:03:22 the result is "2025-01-05 14:03". The
  // stamp is taken when this source file is compiled, so a build that reuses its object file keeps
  // the earlier time.
  QString date = QStringLiteral(__DATE__);
  date.replace(QStringLiteral("  "), QStringLiteral(" 0"));
  const QString stamp = date + QLatin1Char(' ') + QStringLiteral(__TIME__);
  // The compiler writes English month names whatever the user's language is, so the system locale
  // could fail to parse them.
  const QDateTime built = QLocale(QLocale::English).toDateTime(stamp, QStringLiteral("MMM dd yyyy hh:mm:ss"));
  return built.isValid() ? built.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("Unknown");
}

}  // namespace

frm_settings::frm_settings(QWidget *parent) : frm_base(parent), ui(new Ui_frm_settings) {
  ui->setupUi(this);
  // Called in this constructor's body because virtual calls reach this class's overrides only once
  // the base constructor is done; the ui pointers must be filled by then too.
  init();
}

// Frees only the struct of pointers; the widgets are children of the window and go with it.
frm_settings::~frm_settings() { delete ui; }

// Passes the model on to the upgrade page, the one part of this window that uses it. Before
// init_ui has created that page the call has no effect.
void frm_settings::set_view_model(camera_view_model *vm) {
  if (upgrade_page) upgrade_page->set_view_model(vm);
}

// Returns the entry's data, for example "mp4", and not the label "MP4" shown to the user. Loading
// emits no recordFormatChanged, so this is how an owner learns the starting value.
QString frm_settings::record_format() const { return ui->cboRecFormat->currentData().toString(); }

bool frm_settings::close_to_tray() const { return ui->rbCloseTray->isChecked(); }

// ---------------------------------------------------------------------------------------------
// Set-up.

void frm_settings::init_window() {
  auto *adapter = platform::platform_adapter();
  // Setting window flags can make Qt replace the native window, so this comes before the adapter
  // prepares that window.
  setWindowFlags(adapter->auxiliary_window_flags());
  adapter->prepare_native_window(this);
  apply_frameless_style();
  set_title_bar_draggable(true);
  set_resize_edges(true, true, true, true);
  setWindowTitle(tr("设置"));
  ui->customTitleLabel->setText(tr("设置"));
}

void frm_settings::init_ui() {
  style_title_bar();
  style_client_area();
  ui->clientArea->setAttribute(Qt::WA_StyledBackground, true);
  set_styled(ui->navPanel, QStringLiteral("QWidget#navPanel { background-color: #0E1013; border: none; }"));
  set_styled(ui->contentStack,
             QStringLiteral("QStackedWidget#contentStack { background-color: #000000; border: none; }"));
  for (int i = 0; i < ui->contentStack->count(); ++i) {
    QWidget *page = ui->contentStack->widget(i);
    // The page's own rule is bound to its object name, so the black background does not spread to
    // the widgets inside it; page_style then adds the rules meant for those widgets.
    set_styled(page, QStringLiteral("QWidget#%1 { background-color: #000000; }").arg(page->objectName()) + page_style);
  }

  ui->logoLabel->setStyleSheet(QStringLiteral(" background: transparent;"));
  init_min_button();
  init_close_button();
  ui->btnMin->hide();

  for (QPushButton *button : {ui->navGeneral, ui->navVideo, ui->navUpgrade, ui->navAbout})
    button->setStyleSheet(nav_button_style);

  // The page is created with this window as parent, and adding it to the layout below moves it
  // under pageUpgrade. init_signals, set_view_model and closeEvent use the same pointer.
  upgrade_page = new frm_firmware_upgrade(this);
  auto *upgrade_layout = new QVBoxLayout(ui->pageUpgrade);
  upgrade_layout->setContentsMargins(0, 0, 0, 0);
  upgrade_layout->setSpacing(0);
  upgrade_layout->addWidget(upgrade_page);

  ui->editSnapDir->setStyleSheet(folder_field_style);
  ui->editRecDir->setStyleSheet(folder_field_style);
  const QIcon folder_icon = style()->standardIcon(QStyle::SP_DirIcon);
  snapshot_dir_action = ui->editSnapDir->addAction(folder_icon, QLineEdit::TrailingPosition);
  snapshot_dir_action->setToolTip(tr("选择抓拍保存目录"));
  snapshot_dir_action->setIconVisibleInMenu(true);
  record_dir_action = ui->editRecDir->addAction(folder_icon, QLineEdit::TrailingPosition);
  record_dir_action->setToolTip(tr("选择录像保存目录"));
  record_dir_action->setIconVisibleInMenu(true);

  // The second argument is what gets stored and compared; the first is only shown. MP4 and
  // simplified Chinese stand first in their lists and are also the defaults in load_settings, so a
  // missing and an unknown value lead to the same choice.
  ui->cboRecFormat->addItem(QStringLiteral("MP4"), QStringLiteral("mp4"));
  ui->cboRecFormat->addItem(QStringLiteral("MOV"), QStringLiteral("mov"));
  ui->cboRecFormat->addItem(QStringLiteral("AVI"), QStringLiteral("avi"));
  ui->cboLanguage->addItem(QStringLiteral("简体中文"), QStringLiteral("zh_CN"));
  ui->cboLanguage->addItem(QStringLiteral("繁體中文"), QStringLiteral("zh_TW"));
  ui->cboLanguage->addItem(QStringLiteral("English"), QStringLiteral("en"));

  ui->lblLangHint->setStyleSheet(
      QStringLiteral("QLabel { background: transparent; color: #a1a1a1; font-size: 13px; }"));
  ui->formGeneral->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  ui->formVideo->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  // Minimum keeps the form from squeezing these captions below the width of their text.
  for (QLabel *label : {ui->lblSnapDir, ui->lblRecDir, ui->lblLanguage, ui->lblRecFormat, ui->lblOsdTime,
                        ui->lblOsdInfo, ui->lblLangHint, ui->lblCloseMode, ui->lblAutoStart})
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);

  const QString radios = radio_style.arg(QStringLiteral(":/resources/control/rbtn_un_check.png"),
                                         QStringLiteral(":/resources/control/rbtn_check.png"));
  ui->rbCloseExit->setStyleSheet(radios);
  ui->rbCloseTray->setStyleSheet(radios);

  ui->logoLabel->hide();
  // The OSD info row starts hidden even if its stored value is on. The filter installed on the OSD
  // time label lets eventFilter count the clicks that bring the row back.
  ui->lblOsdInfo->hide();
  ui->chkOsdInfo->hide();
  ui->lblOsdTime->installEventFilter(this);

  show_version_info();

  const QString switches = switch_style.arg(QStringLiteral(":/resources/control/chk_off.png"),
                                            QStringLiteral(":/resources/control/chk_on.png"));
  // Searches the client area after the pages have been filled, so that the check boxes on every
  // page get the switch pictures without being listed here.
  for (QCheckBox *box : ui->clientArea->findChildren<QCheckBox *>()) box->setStyleSheet(switches);
}

void frm_settings::show_version_info() {
  ui->lblAppVersion->setText(tr("版本：%1").arg(QStringLiteral(VISTORRA_VERSION)));
  ui->lblBuildTime->setText(tr("编译日期：%1").arg(build_date_text()));
  ui->lblGetLatestVersion->setText(QStringLiteral("<a href=\"https://%1/service.html\">%2</a>")
                                       .arg(QStringLiteral(VISTORRA_SERVICE_HOST), tr("获取最新版本")));
}

void frm_settings::init_signals() {
  auto *nav = new QButtonGroup(this);
  nav->setExclusive(true);
  // The ids are page indexes in contentStack: a click on navUpgrade passes 2 and shows page 2.
  // Reordering the pages means changing these numbers as well; the handler ignores an id outside
  // the stack.
  nav->addButton(ui->navGeneral, 0);
  nav->addButton(ui->navVideo, 1);
  nav->addButton(ui->navUpgrade, 2);
  nav->addButton(ui->navAbout, 3);
  connect(nav, &QButtonGroup::idClicked, this, [this](int id) {
    if (id >= 0 && id < ui->contentStack->count()) ui->contentStack->setCurrentIndex(id);
  });

  connect(upgrade_page, &frm_firmware_upgrade::upgrade_requested, this, &frm_settings::upgrade_requested);
  connect(upgrade_page, &frm_firmware_upgrade::upgrade_finished, this, &frm_settings::upgrade_finished);

  // This label may carry both links, so the handler tells them apart and opens the licence tab
  // just for "license_agreement". Any other link text does nothing.
  connect(ui->lblPrivacyPolicy, &QLabel::linkActivated, this, [this](const QString &link) {
    if (link == QLatin1String("privacy_policy") || link == QLatin1String("license_agreement"))
      open_document(link, link == QLatin1String("license_agreement"));
  });
  connect(ui->lblLicenseAgreement, &QLabel::linkActivated, this, [this](const QString &link) {
    if (link == QLatin1String("license_agreement")) open_document(link, true);
  });
  connect(ui->lblSoftwareOperationInstructions, &QLabel::linkActivated, this, &frm_settings::open_user_manual);

  connect(snapshot_dir_action, &QAction::triggered, this, [this] { choose_save_directory(false); });
  connect(record_dir_action, &QAction::triggered, this, [this] { choose_save_directory(true); });

  // textChanged also fires for setText, so a folder picked in choose_save_directory is stored by
  // this handler without further code there.
  connect(ui->editSnapDir, &QLineEdit::textChanged, this,
          [](const QString &text) { app_config::set_value(snapshot_dir_key, text); });
  connect(ui->editRecDir, &QLineEdit::textChanged, this,
          [](const QString &text) { app_config::set_value(record_dir_key, text); });
  connect(ui->cboRecFormat, &QComboBox::currentIndexChanged, this, [this] {
    const QString format = ui->cboRecFormat->currentData().toString();
    app_config::set_value(record_format_key, format);
    emit recordFormatChanged(format);
  });
  connect(ui->chkHardwareAcceleration, &QCheckBox::toggled, this, [this](bool on) {
    app_config::set_value(hardware_acceleration_key, on);
    emit hardwareAccelerationChanged(on);
  });
  connect(ui->chkOsdTime, &QCheckBox::toggled, this, [this](bool on) {
    app_config::set_value(osd_time_key, on);
    emit osdTimeEnabledChanged(on);
  });
  connect(ui->chkOsdInfo, &QCheckBox::toggled, this, [this](bool on) {
    app_config::set_value(osd_info_key, on);
    emit osdInfoEnabledChanged(on);
  });
  // The choice is only stored; no signal announces it, and this window does not retranslate
  // itself. open_user_manual reads the stored key on its next use.
  connect(ui->cboLanguage, &QComboBox::currentIndexChanged, this,
          [this] { app_config::set_value(language_key, ui->cboLanguage->currentData().toString()); });
  // One button carries the whole choice: picking the tray gives true, and picking exit unchecks
  // this button and gives false. A second handler on rbCloseExit would store the same change
  // twice.
  connect(ui->rbCloseTray, &QRadioButton::toggled, this, [this](bool on) {
    app_config::set_value(close_mode_key, on);
    emit closeModeChanged(on);
  });
  // Besides storing the key, this hands the change to the platform. Loading does not get here,
  // because load_settings blocks the box's signals.
  connect(ui->chkAutoStart, &QCheckBox::toggled, this, [](bool on) {
    app_config::set_value(auto_start_key, on);
    platform::platform_adapter()->set_auto_start(on);
  });
}

void frm_settings::init_data() {
  load_settings();
  const QByteArray geometry = app_config::value(geometry_key).toByteArray();
  // On the first run there is no stored geometry, and restoreGeometry returns false for data it
  // cannot read; both cases end in the default size of 640 by 480.
  if (geometry.isEmpty() || !restoreGeometry(geometry)) resize_logical(640, 480);
  // Checking a button from code does not emit idClicked, so the page has to be selected separately
  // to match the button.
  ui->navGeneral->setChecked(true);
  if (ui->contentStack->count() > 0) ui->contentStack->setCurrentIndex(0);
}

// ---------------------------------------------------------------------------------------------
// Settings file.

void frm_settings::load_settings() {
  const auto settings = app_config::open_settings();
  // Reads through one settings object for the whole load and maps the key with settings_key first;
  // the fallback is returned when the key is absent.
  auto value = [&](const QString &key, const QVariant &fallback) {
    return settings->value(app_config::settings_key(key), fallback);
  };
  // Both radio buttons are listed, as checking one unchecks the other. An editor added to the
  // window belongs here too, or loading it would write its key and announce a change that nobody
  // made.
  const QList<QWidget *> editors{ui->editSnapDir, ui->editRecDir,  ui->chkHardwareAcceleration,
                                 ui->chkOsdTime,  ui->chkOsdInfo,  ui->cboRecFormat,
                                 ui->cboLanguage, ui->rbCloseTray, ui->rbCloseExit,
                                 ui->chkAutoStart};
  for (QWidget *editor : editors) editor->blockSignals(true);

  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  ui->editSnapDir->setText(value(snapshot_dir_key, pictures).toString());
  if (!settings->contains(snapshot_dir_key)) settings->setValue(snapshot_dir_key, ui->editSnapDir->text());
  const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  ui->editRecDir->setText(value(record_dir_key, movies).toString());
  if (!settings->contains(record_dir_key)) settings->setValue(record_dir_key, ui->editRecDir->text());

  // Without stored values, hardware acceleration and auto start are shown on, both OSD switches
  // off, and closing exits the program.
  ui->chkHardwareAcceleration->setChecked(value(hardware_acceleration_key, true).toBool());
  ui->chkOsdTime->setChecked(value(osd_time_key, false).toBool());
  ui->chkOsdInfo->setChecked(value(osd_info_key, false).toBool());
  select_by_data(ui->cboRecFormat, value(record_format_key, QStringLiteral("mp4")).toString());
  select_by_data(ui->cboLanguage, value(language_key, QStringLiteral("zh_CN")).toString());
  const bool to_tray = value(close_mode_key, false).toBool();
  // Each branch checks a button instead of unchecking one, because Qt ignores an attempt to
  // uncheck the checked button of an exclusive group.
  if (to_tray)
    ui->rbCloseTray->setChecked(true);
  else
    ui->rbCloseExit->setChecked(true);
  ui->chkAutoStart->setChecked(value(auto_start_key, true).toBool());

  // Has to be reached on every path, otherwise the editors would stay mute and later changes would
  // be neither stored nor announced.
  for (QWidget *editor : editors) editor->blockSignals(false);
}

// Writes the editors' present state, which also creates keys the user never touched and that so
// far came from defaults. A new setting needs a line here, in load_settings and in init_signals.
void frm_settings::save_settings() {
  app_config::set_value(snapshot_dir_key, ui->editSnapDir->text());
  app_config::set_value(record_dir_key, ui->editRecDir->text());
  app_config::set_value(record_format_key, ui->cboRecFormat->currentData().toString());
  app_config::set_value(hardware_acceleration_key, ui->chkHardwareAcceleration->isChecked());
  app_config::set_value(osd_time_key, ui->chkOsdTime->isChecked());
  app_config::set_value(osd_info_key, ui->chkOsdInfo->isChecked());
  app_config::set_value(language_key, ui->cboLanguage->currentData().toString());
  app_config::set_value(close_mode_key, ui->rbCloseTray->isChecked());
  app_config::set_value(auto_start_key, ui->chkAutoStart->isChecked());
}

// ---------------------------------------------------------------------------------------------
// Handlers.

void frm_settings::choose_save_directory(bool record_dir) {
  QLineEdit *field = record_dir ? ui->editRecDir : ui->editSnapDir;
  // An empty field starts the dialog in the home directory rather than in whatever the dialog
  // would pick.
  const QString start =
      field->text().isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::HomeLocation) : field->text();
  const QString folder = QFileDialog::getExistingDirectory(
      this, tr("选择保存目录"), start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  // Cancelling returns an empty string, and the field then keeps its folder. Otherwise setText
  // triggers the textChanged handler, which stores the path.
  if (!folder.isEmpty()) field->setText(folder);
}

void frm_settings::open_document(const QString &, bool license_tab) {
  FrmPrivacyPolicy dialog(true, this);
  if (license_tab) {
    // The tab widget is looked up by object name, and index 1 is taken as the licence. If no such
    // child exists, the dialog still opens on its own first choice.
    if (auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("documentTabs"))) tabs->setCurrentIndex(1);
  }
  // Blocks until the user closes the dialog, which is why it can live on the stack.
  dialog.exec();
}

void frm_settings::open_user_manual(const QString &link) {
  if (link != QLatin1String("software_operation_instructions")) return;
  const QString language = app_config::value(language_key, QStringLiteral("zh_CN")).toString();
  // English serves as the fallback: "zh_TW" and "zh_CN" have manuals of their own, while "en" and
  // any other stored value get the English one.
  QString file = QStringLiteral("SoftwareOperationInstructionsEn.pdf");
  if (language == QLatin1String("zh_TW"))
    file = QStringLiteral("SoftwareOperationInstructionsZhTw.pdf");
  else if (language == QLatin1String("zh_CN"))
    file = QStringLiteral("SoftwareOperationInstructionsZhCn.pdf");
  const QString path = QDir(QCoreApplication::applicationDirPath())
                           .filePath(QStringLiteral("docs/software_operation_instructions/%1").arg(file));
  // Returns only if the file exists and the desktop accepted the request. A missing file and a
  // failed launch, for instance with no PDF viewer, both end in the warning below.
  if (QFileInfo::exists(path) && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
  QMessageBox::warning(this, tr("打开软件操作说明失败"), tr("未找到软件操作说明文件，请联系技术支持。"),
                       QMessageBox::Ok);
}

bool frm_settings::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ui->lblOsdTime && event->type() == QEvent::MouseButtonRelease) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The last click time starts at 0, so the first click always looks late and begins a series at
    // 1. Clicks at 0, 1000 and 2500 ms count as 1, 2, 3, since a gap of exactly 1500 still
    // belongs; a click at 4100 would start again at 1.
    if (now - osd_last_click_ms > osd_click_gap_ms) {
      osd_click_count = 1;
      osd_last_click_ms = now;
    } else {
      osd_last_click_ms = now;
      // The tenth click of a series reveals the row and resets the counter. The switch keeps its
      // loaded value, and the row stays visible as long as this window object exists.
      if (++osd_click_count >= osd_reveal_clicks) {
        osd_click_count = 0;
        ui->lblOsdInfo->setVisible(true);
        ui->chkOsdInfo->setVisible(true);
      }
    }
  }
  // The click is only observed, never swallowed; the base class still decides what happens to the
  // event.
  return frm_base::eventFilter(watched, event);
}

void frm_settings::closeEvent(QCloseEvent *event) {
  // Ignoring the event keeps the window open while the upgrade tool runs, and nothing is saved on
  // that path.
  if (upgrade_page && upgrade_page->is_upgrading()) {
    event->ignore();
    return;
  }
  save_settings();
  app_config::set_value(geometry_key, saveGeometry());
  event->accept();
}
