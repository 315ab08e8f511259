/*
 * Runs the main window: it lists the supported cameras, connects one, switches between the start
 * page and the device page, and opens the preview, settings and help windows. Requests go to the
 * view model, and its signals come back to handlers that update the page, the device card, the
 * dropdown and the preview. The flags user_switching, upgrading, quitting and closing_for_good
 * tell on_all_activities_stopped that a stop is intended, so they must be set before the
 * activities stop, or the camera is connected again. The child windows have no Qt parent, so
 * close_child_windows deletes them while the view model still exists.
 */
#include "frm_main.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QWindow>

#include "app_config/app_config.h"
#include "core/device/device_manager.h"
#include "frm_con_help.h"
#include "frm_preview.h"
#include "frm_settings.h"
#include "hal/device_model.h"
#include "hal/device_profile.h"
#include "logger/logger.h"
#include "main_window_panels.h"
#include "platform/platform_adapter_i.h"
#include "ui_frm_main.h"
#include "viewmodels/camera_view_model.h"

#include <functional>
#include <utility>

namespace {

// Sees the application's quit (the tray's exit, the end of the session) before Qt closes the
// windows for it, so that the main window can tell those closes from the user's own.
class quit_watch final : public QObject {
 public:
  // Needs the application object to exist already. The parent owns the watch, so the filter goes
  // away with the window that the callback refers to.
  quit_watch(QObject *parent, std::function<void()> on_quit) : QObject(parent), on_quit_(std::move(on_quit)) {
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  // Returns false in both cases, so the quit event is only observed and still reaches the
  // application.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) on_quit_();
    return false;
  }

 private:
  std::function<void()> on_quit_;
};

const QString settings_icon = QStringLiteral(":/resources/titleBar/control_setting.png");
const QString background_picture = QStringLiteral(":/resources/bgImg/main_bg.png");
const QString default_product_picture = QStringLiteral(":/resources/product/default.png");
const QString product_folder = QStringLiteral(":/resources/product");

const QString outline_button_style = QStringLiteral(
    "QPushButton { background: transparent; border: 1px solid #3a3a3a; color: #c8c8c8; font-size: 13px; "
    "padding: 4px 10px; border-radius: 4px; }QPushButton:hover { background-color: #dc2626; border-color: "
    "#dc2626; color: #FFFFFF; }QPushButton:checked { background-color: #dc2626; border-color: #dc2626; color: "
    "#FFFFFF; }");
const QString device_item_style = QStringLiteral(
    "QPushButton { background-color: #2A2D33; border: 1px solid #3A3D44; border-radius: 3px; color: #C8CBD2; "
    "font-size: 13px; padding: 6px 10px; text-align: left; }QPushButton:hover { background-color: #3A3D43; "
    "color: #FFFFFF; }QPushButton:pressed { background-color: #0E1013; }");
// Differs from device_item_style by the tinted background and the red left edge that mark the
// camera in use; it has no pressed rule.
const QString current_device_item_style = QStringLiteral(
    "QPushButton { background-color: rgba(220,38,38,0.08); border: 1px solid #3A3D44; border-left: 3px solid "
    "#dc2626; border-radius: 3px; color: #FFFFFF; font-size: 13px; padding: 6px 10px; text-align: left; }"
    "QPushButton:hover { background-color: #3A3D43; }");
const QString scroll_area_style = QStringLiteral(
    "QScrollArea { background: transparent; border: none; }"
    "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0px 2px 0px; border: none; }"
    "QScrollBar::handle:vertical { background: #3A3D43; border-radius: 4px; min-height: 30px; }"
    "QScrollBar::handle:vertical:hover { background: #4A4D53; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; background: none; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");

// Sets the attribute first so that the rule's background is drawn, then the rule filled with the
// widget's own object name.
void set_styled_background(QWidget *widget, const QString &rule = QString()) {
  widget->setAttribute(Qt::WA_StyledBackground, true);
  // Without a rule the widget keeps the style sheet it has.
  if (!rule.isEmpty()) widget->setStyleSheet(rule.arg(widget->objectName()));
}

}  // namespace

// The set-up steps use ui and view_model, so both exist before init(). Hot-plug monitoring starts
// last, when the handlers for camera changes have their connections.
frm_main::frm_main(QWidget *parent) : frm_base(parent), ui(new Ui_frm_main) {
  ui->setupUi(this);
  core_manager = std::make_shared<core::device_manager>();
  view_model = new camera_view_model(core_manager, this);
  init();
  core_manager->start_hotplug_monitor();
}

frm_main::~frm_main() {
  // Closing the preview stops every activity; nothing may connect the camera again after that.
  closing_for_good = true;
  // The preview and settings windows hold the view model's pointer, so they go first, while it is
  // alive.
  close_child_windows();
  if (view_model) {
    // Disconnected before the stop, so that signals sent by stop_all_activities no longer reach
    // handlers of a window that is being destroyed. The view model itself is a child of this
    // window and is deleted later by QObject.
    disconnect(view_model, nullptr, this, nullptr);
    view_model->stop_all_activities();
  }
  delete ui;
  ui = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The four set-up steps.

void frm_main::init_window() {
  auto *adapter = platform::platform_adapter();
  setWindowFlags(adapter->main_window_flags());
  adapter->prepare_native_window(this);
  apply_frameless_style();
  set_resize_edges(false, true, false, true);
  set_double_click_maximize(true);
  set_title_bar_draggable(true);
  base_width = 360;
  base_height = 650;
  // Sized for the screen it opens on: before it has a native window its screen would be the one
  // under its default position, which need not be the primary screen it is placed on.
  QScreen *primary = QGuiApplication::primaryScreen();
  if (primary) setScreen(primary);
  resize_logical(base_width, base_height);
  if (primary) place_relative(primary->availableGeometry(), 5);
  ui->stackedWidget->setCurrentWidget(ui->pageStart);
  // The list is still empty if init_carousel has not run yet; that method then starts the timer
  // itself, because the start page is already current. Either order of the two steps leaves the
  // carousel running.
  if (!carousel_images.isEmpty()) carousel_timer.start();
}

void frm_main::init_ui() {
  style_title_bar();
  style_client_area();
  init_min_button();
  init_close_button();
  init_settings_button();
  init_page_styles();

  init_ptz_panel();
  init_setting_panel();
  init_gesture_panel();
  init_beauty_panel();
  init_background_panel();
  init_eye_contact_panel();
  init_more_setting_panel();
  bind_effect_panels();
  ui->logoLabel->hide();
  bind_section_buttons();
}

void frm_main::init_signals() {
  // Only the interval is set here, 5 seconds; the timer is not started by this step.
  status_timer.setInterval(5000);
  connect(&status_timer, &QTimer::timeout, this, &frm_main::on_status_timer);
  connect(view_model, &camera_view_model::control_session_ready, this, &frm_main::on_control_session_ready);

  connect(ui->btnPreview, &QPushButton::clicked, this, &frm_main::open_preview);
  // The settings and help buttons are looked up by object name at run time; a form without one of
  // them merely leaves out its connection.
  if (auto *settings = findChild<QPushButton *>(QStringLiteral("btnSettings")))
    connect(settings, &QPushButton::clicked, this, &frm_main::open_settings);
  if (auto *help = findChild<QPushButton *>(QStringLiteral("btnConnectHelp")))
    connect(help, &QPushButton::clicked, this, &frm_main::open_connection_help);
  connect(ui->btnSwitch, &QPushButton::clicked, this, &frm_main::toggle_device_list);
  connect(ui->btnRescan, &QPushButton::clicked, this, &frm_main::rescan_devices);

  if (view_model) {
    connect(view_model, &camera_view_model::camera_list_changed, this, &frm_main::on_camera_list_changed);
    connect(view_model, &camera_view_model::camera_connected, this, &frm_main::on_camera_connected);
    connect(view_model, &camera_view_model::camera_disconnected, this, &frm_main::on_camera_disconnected);
    connect(view_model, &camera_view_model::all_activities_stopped, this, &frm_main::on_all_activities_stopped);
    connect(view_model, &camera_view_model::has_device_display_changed, this, &frm_main::on_has_device_changed);
  }
  // On a quit event the flag is set before Qt sends the close events, so closeEvent ends the
  // program even when closing normally hides to the tray. The zero-delay timer clears the flag
  // once control is back in the event loop.
  new quit_watch(this, [this] {
    quitting = true;
    // A quit that something else refused leaves the close mode as it was.
    QTimer::singleShot(0, this, [this] { quitting = false; });
  });
  init_tray();
}

void frm_main::init_data() {
  sync_title_label();
  read_close_mode();
}

// ---------------------------------------------------------------------------------------------
// Styles and pictures.

void frm_main::init_settings_button() {
  auto *button = findChild<QPushButton *>(QStringLiteral("btnSettings"));
  if (!button) return;
  button->setStyleSheet(QStringLiteral(
      "QPushButton { background: transparent; border: none; color: #C8CBD2;}QPushButton:hover { background-color: "
      "rgba(255,255,255,0.10); color: #FFFFFF;}"));
  button->setText(QString());
  const QSize size(14, 14);
  button->setIconSize(size);
  const QPixmap picture(settings_icon);
  // A picture that cannot be loaded leaves the button with neither text nor icon, yet it still
  // works.
  if (!picture.isNull()) button->setIcon(QIcon(picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void frm_main::init_page_styles() {
  ui->logoLabel->setStyleSheet(QStringLiteral(" background: transparent;"));
  set_styled_background(ui->stackedWidget);
  ui->lblNoDeviceTitle->setStyleSheet(
      QStringLiteral("QLabel { background: transparent; color: #FFFFFF; font-size: 17px; font-weight: bold; }"));
  ui->lblNoDeviceSubtitle->setStyleSheet(
      QStringLiteral("QLabel { background: transparent; color: #C8CBD2; font-size: 13px; }"));
  for (QPushButton *button : {ui->btnConnectHelp, ui->btnPreview, ui->btnSwitch})
    button->setStyleSheet(outline_button_style);
  ui->btnPreview->setText(tr("预览"));
  ui->btnPreview->setIcon(QIcon());
  ui->btnSwitch->setText(tr("切换"));
  // The object name in the selector limits the rule to this widget; a bare QWidget selector would
  // also style its children.
  set_styled_background(ui->wgtDevices,
                        QStringLiteral("QWidget#%1 { background-color: #1A1D23; border-radius: 4px; }"));
  ui->lblDeviceLogo->setStyleSheet(
      QStringLiteral("QLabel#%1 { background-color: #2A2D33; border: 1px solid #3A3D44; border-radius: 4px; }")
          .arg(ui->lblDeviceLogo->objectName()));
  // Two places are filled in one call: %1 with the label's object name and %2 with its text
  // colour, white for the name and grey for the serial number.
  const QString name_rule = QStringLiteral(
      "QLabel#%1 { background: transparent; border: 1px solid #3a3a3a; border-radius: 4px; color: %2; "
      "font-size: 13px; padding: 2px 6px; }");
  ui->lblDeviceName->setStyleSheet(name_rule.arg(ui->lblDeviceName->objectName(), QStringLiteral("#FFFFFF")));
  ui->lblSerial->setStyleSheet(name_rule.arg(ui->lblSerial->objectName(), QStringLiteral("#a1a1a1")));
  set_styled_background(
      ui->dropdownContainer,
      QStringLiteral("QWidget#%1 { background-color: #0E1013; border: 1px solid #3A3D44; border-radius: 4px; }"));
  ui->lblDropdownHead->setStyleSheet(QStringLiteral("QLabel#%1 { background: transparent; color: #FFFFFF; "
                                                    "font-size: 13px; }")
                                         .arg(ui->lblDropdownHead->objectName()));
  ui->btnRescan->setStyleSheet(QStringLiteral(
      "QPushButton { background: transparent; border: none; color: #FFFFFF; font-size: 13px; padding: 6px 4px; "
      "border-top: 1px solid #3A3D43; }QPushButton:hover { color: #FFFFFF; }"));
  ui->pageStart->setStyleSheet(
      QStringLiteral("QWidget#pageStart { background-image: url(%1); background-repeat: no-repeat; "
                     "background-position: top center; background-color: #000000; border-bottom-left-radius: 8px; "
                     "border-bottom-right-radius: 8px; }")
          .arg(background_picture));
  init_carousel();
  ui->scrollAreaSettings->setStyleSheet(scroll_area_style);
  ui->scrollAreaSettings->setFrameShape(QFrame::NoFrame);
  // The viewport is a widget of its own and would otherwise paint its palette colour over the
  // transparent background of the scroll area.
  ui->scrollAreaSettings->viewport()->setAutoFillBackground(false);
}

// The model is worked out from the device path and its key names the picture file. An unknown
// model, or a known one whose picture does not load, ends with a null pixmap and so gets the
// default picture.
void frm_main::show_model_image(const platform::camera_device_info_s &camera) {
  const hal::device_model_e model = hal::device_model_of(camera.device_path);
  QString path;
  if (model != hal::device_model_e::UNKNOWN)
    path = QStringLiteral(":/resources/product/%1.png").arg(hal::device_model_key(model));
  QPixmap picture;
  if (!path.isEmpty()) picture.load(path);
  if (picture.isNull()) picture.load(default_product_picture);
  ui->lblDeviceLogo->setPixmap(picture);
}

// Collects the product pictures from the resource folder, leaving out two files by name. An added
// PNG joins the carousel without a code change. Meant to run once: another call would connect the
// timer again, and each tick would then advance two pictures.
void frm_main::init_carousel() {
  QStringList names = QDir(product_folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Unsorted);
  names.removeAll(QStringLiteral("default.png"));
  names.removeAll(QStringLiteral("D473.png"));
  carousel_images.clear();
  for (const QString &name : names) carousel_images.append(QStringLiteral(":/resources/product/%1").arg(name));
  if (carousel_images.isEmpty()) return;
  // Shows the first picture at once; otherwise the label would stay empty until the first timeout,
  // 5 seconds later.
  carousel_step();
  carousel_timer.setInterval(carousel_interval_ms);
  connect(&carousel_timer, &QTimer::timeout, this, &frm_main::carousel_step);
  if (ui->stackedWidget->currentWidget() == ui->pageStart) carousel_timer.start();
}

void frm_main::carousel_step() {
  if (carousel_images.isEmpty()) return;
  const QPixmap picture(carousel_images.at(carousel_index));
  // Advances before the picture is checked, so one that fails to load is passed over at the next
  // tick instead of blocking the carousel. With 3 pictures, index 2 gives (2 + 1) % 3 = 0 and the
  // round starts again.
  carousel_index = (carousel_index + 1) % carousel_images.size();
  if (picture.isNull()) return;
  QSize size = ui->lblCarousel->size();
  // A label that has no size yet uses its minimum size; if that is empty too, the picture is shown
  // unscaled.
  if (!size.isValid() || size.isEmpty()) size = ui->lblCarousel->minimumSize();
  if (size.isValid() && !size.isEmpty())
    ui->lblCarousel->setPixmap(picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  else
    ui->lblCarousel->setPixmap(picture);
}

void frm_main::show_start_page() {
  ui->stackedWidget->setCurrentWidget(ui->pageStart);
  // The carousel runs only for the start page; show_device_page stops it. Starting a timer that
  // already runs begins its interval anew.
  if (!carousel_images.isEmpty()) carousel_timer.start();
}

void frm_main::show_device_page() {
  ui->stackedWidget->setCurrentWidget(ui->pageDevicesStettings);
  carousel_timer.stop();
}

void frm_main::on_has_device_changed(bool has_device) {
  if (has_device)
    show_device_page();
  else
    show_start_page();
}

// ---------------------------------------------------------------------------------------------
// Window events and screens.

void frm_main::moveEvent(QMoveEvent *event) {
  frm_base::moveEvent(event);
  // A visible preview is given the new frame after each move, and resizeEvent does the same for
  // size changes. A hidden one needs no update, because open_preview places it afresh.
  if (preview_window && preview_window->isVisible()) preview_window->set_anchor_rect(frameGeometry());
}

void frm_main::resizeEvent(QResizeEvent *event) {
  frm_base::resizeEvent(event);
  if (preview_window && preview_window->isVisible()) preview_window->set_anchor_rect(frameGeometry());
}

void frm_main::showEvent(QShowEvent *event) {
  frm_base::showEvent(event);
  // No tracked screen yet means the first show. The native window exists by now, so its
  // screenChanged signal can be connected. track_screen then fills the field, which keeps later
  // shows, such as a return from the tray, from connecting and scanning again.
  if (!tracked_screen) {
    if (QWindow *window = windowHandle()) connect(window, &QWindow::screenChanged, this, &frm_main::on_screen_changed);
    start_async_scan();
  }
  track_screen();
}

// Moves the DPI connection from the previous screen to the current one. Returning early for the
// same screen avoids a second connection, and dropping the old one keeps a screen the window has
// left from resizing it.
void frm_main::track_screen() {
  QScreen *current = screen();
  if (!current) current = QGuiApplication::primaryScreen();
  if (!current || current == tracked_screen) return;
  if (dpi_connection) disconnect(dpi_connection);
  dpi_connection = connect(current, &QScreen::logicalDotsPerInchChanged, this, &frm_main::on_screen_dpi_changed);
  tracked_screen = current;
}

void frm_main::on_screen_changed(QScreen *) {
  // The new screen is tracked before the window is fitted, so that a DPI change there is already
  // heard.
  track_screen();
  fit_to_screen();
}

void frm_main::on_screen_dpi_changed() { fit_to_screen(); }

void frm_main::fit_to_screen() {
  // Resizing and moving can themselves raise a screen or DPI change that leads back here; the flag
  // ends that recursion.
  if (screen_fit_busy) return;
  screen_fit_busy = true;
  // Goes back to the base size, so a size the user dragged is not kept across a change of screen
  // or DPI.
  resize_logical(base_width, base_height);
  if (QScreen *current = screen()) place_relative(current->availableGeometry(), 5);
  screen_fit_busy = false;
}

// ---------------------------------------------------------------------------------------------
// Device list and connection.

void frm_main::start_async_scan() {
  if (!view_model) return;
  LOGGER_INFO("启动后台异步扫描 UVC 设备");
  view_model->refresh_cameras();
}

void frm_main::toggle_device_list(bool checked) { ui->dropdownContainer->setVisible(checked); }

void frm_main::rescan_devices() {
  LOGGER_INFO("设备重新扫描已触发");
  if (view_model) view_model->refresh_cameras();
}

// Keeps the cameras whose device path belongs to a known model, in their given order. The dropdown
// and the automatic connection both work on this list, so other cameras are neither offered nor
// connected by themselves.
QList<platform::camera_device_info_s> frm_main::filter_supported_devices(
    const QList<platform::camera_device_info_s> &cameras) const {
  QList<platform::camera_device_info_s> supported;
  for (const auto &camera : cameras)
    if (hal::is_known_model_path(camera.device_path)) supported.append(camera);
  return supported;
}

void frm_main::refresh_device_dropdown() {
  if (!view_model) return;
  QLayout *layout = ui->listDevicesLayout;
  // takeAt hands over the layout item but not its widget, so each is disposed of separately. The
  // buttons go through deleteLater because select_device rebuilds the list from inside the click
  // of one of them; deleting it at once would destroy the sender during its own signal.
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *widget = item->widget()) widget->deleteLater();
    delete item;
  }
  const auto supported = filter_supported_devices(view_model->cameras());
  const QString current_path = view_model->current_camera_path();
  ui->lblDropdownHead->setText(tr("检测到 %1 台设备").arg(supported.size()));
  for (const auto &camera : supported) {
    // Finds the first entry with the same path; the search ends because the camera itself is in
    // the list. Paths A, B, A give the indexes 0, 1, 0, so entries with equal paths share an
    // object name.
    qsizetype index = 0;
    while (supported.at(index).device_path != camera.device_path) ++index;
    auto *button = new QPushButton(ui->listDevices);
    button->setObjectName(QStringLiteral("devItem_%1").arg(index));
    button->setStyleSheet(device_item_style);
    button->setText(camera.name);
    button->setToolTip(camera.name);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(36);
    const bool is_current = camera.device_path == current_path;
    if (is_current) {
      button->setStyleSheet(current_device_item_style);
      button->setProperty("currentCamera", true);
    }
    // Path and name are captured by value, since the list they come from ends with this method.
    // is_current is the state at the time of building, which is why select_device compares the
    // path again.
    connect(button, &QPushButton::clicked, this, [this, path = camera.device_path, name = camera.name, is_current] {
      select_device(path, name, is_current);
    });
    layout->addWidget(button);
  }
}

void frm_main::select_device(const QString &device_path, const QString &name, bool was_current) {
  // The current camera is skipped only while it is connected: one whose connection failed or was
  // released (after a failed upgrade) is connected again when the user picks it.
  const bool current = was_current || (view_model && device_path == view_model->current_camera_path());
  if (view_model && !(current && view_model->is_camera_connected())) {
    LOGGER_INFO("用户选择设备: {}", name.toStdString());
    // Stopping the old camera can bring on_all_activities_stopped, which would connect that camera
    // again; the flag holds it back until the new connection has been requested.
    user_switching = true;
    // The display is stopped before the activities that feed it; on_camera_connected starts it
    // again when the new camera is up.
    if (preview_window && preview_window->isVisible()) preview_window->stop_preview_display();
    view_model->stop_all_activities();
    clear_panels();
    view_model->connect_camera(device_path);
    user_switching = false;
    // Rebuilt so that the highlight follows the view model's current camera.
    refresh_device_dropdown();
  }
  ui->dropdownContainer->hide();
  // setChecked does not emit clicked, the signal that toggle_device_list is connected to, so the
  // list is hidden separately above.
  ui->btnSwitch->setChecked(false);
}

// The list must not be empty and the view model must exist; both calls in on_camera_list_changed
// check this first. The flag is set before connecting, so a list change during the connection does
// not start another.
void frm_main::connect_first_supported(const QList<platform::camera_device_info_s> &supported) {
  auto_connect_started = true;
  const QString path = supported.first().device_path;
  view_model->set_current_camera(path);
  view_model->connect_camera(path);
}

// Connects by itself once per presence of supported cameras. Example: an empty first list leaves
// auto_connect_started false; plugging in a camera connects it; a second camera only joins the
// dropdown; when both are gone the flag is cleared, and the next camera connects again.
void frm_main::on_camera_list_changed() {
  // During an upgrade the camera may leave the list; reacting would change the page or connect to
  // it in the middle of the work.
  if (!view_model || upgrading) return;
  const auto supported = filter_supported_devices(view_model->cameras());
  refresh_device_dropdown();
  if (!first_list_handled) {
    first_list_handled = true;
    if (!supported.isEmpty())
      connect_first_supported(supported);
    else
      auto_connect_started = false;
    return;
  }
  if (supported.isEmpty()) {
    auto_connect_started = false;
    show_start_page();
  } else if (!auto_connect_started) {
    connect_first_supported(supported);
  }
}

void frm_main::on_all_activities_stopped() {
  LOGGER_INFO("所有设备活动已停止");
  // The program ends: its windows stop the activities as they close, and the camera stays released.
  if (quitting || closing_for_good || user_switching || upgrading || !view_model) return;
  const auto supported = filter_supported_devices(view_model->cameras());
  const QString current_path = view_model->current_camera_path();
  // An empty current path counts as not listed, so it leads to the start page.
  const bool listed =
      !current_path.isEmpty() && std::any_of(supported.cbegin(), supported.cend(),
                                             [&](const auto &camera) { return camera.device_path == current_path; });
  if (listed) {
    const QString path = view_model->current_camera_path();
    if (path.isEmpty()) return;
    // Marks the reconnection as the automatic one, so that a following list change does not switch
    // to the first supported camera.
    auto_connect_started = true;
    if (preview_window && preview_window->isVisible()) preview_window->stop_preview_display();
    view_model->connect_camera(path);
    show_device_page();
  } else {
    if (preview_window && preview_window->isVisible()) preview_window->close();
    show_start_page();
    // Lets the next list that holds a supported camera connect it automatically.
    auto_connect_started = false;
  }
}

void frm_main::on_camera_connected(bool success, const QString &error_msg) {
  if (!success) {
    LOGGER_WARN("设备连接失败: {}", error_msg.toStdString());
    // A failed connection leaves the page as it is and puts the reason in the open preview.
    if (preview_window && preview_window->isVisible()) preview_window->show_no_signal(error_msg);
    return;
  }
  LOGGER_INFO("设备连接成功，切换到设备页面");
  show_device_page();
  if (view_model) {
    const QString name = view_model->current_camera_name();
    if (!name.isEmpty()) {
      ui->lblDeviceName->setText(name);
      ui->lblDeviceName->setToolTip(name);
    }
    QString serial = view_model->current_camera_instance_id();
    if (serial.isEmpty()) serial = tr("N/A");
    ui->lblSerial->setText(serial);
    ui->lblSerial->setToolTip(serial);
    // With no cameras listed, an empty record is used instead of asking the core for its current
    // camera.
    const platform::camera_device_info_s current =
        view_model->cameras().isEmpty() ? platform::camera_device_info_s{} : core_manager->current_camera();
    show_model_image(current);
    refresh_device_dropdown();
  }
  // Resumes a preview that stayed open through a switch or a reconnection, whose display was
  // stopped beforehand.
  if (preview_window && preview_window->isVisible()) preview_window->start_preview_display();
}

void frm_main::on_camera_disconnected() {
  LOGGER_INFO("设备已断开连接");
  if (preview_window && preview_window->isVisible()) preview_window->stop_preview_display();
}

// ---------------------------------------------------------------------------------------------
// Child windows.

void frm_main::open_preview() {
  // Created on first use and kept when closed, so it is reused until close_child_windows deletes
  // it. Having no parent, it is a separate top-level window.
  if (!preview_window) preview_window = new frm_preview(view_model, nullptr);
  if (preview_window->isVisible()) {
    preview_window->raise();
    preview_window->activateWindow();
    return;
  }
  const QRect frame = frameGeometry();
  // QRect::bottom() is top + height - 1, hence the 1: a frame with top 100 and height 650 has
  // bottom 749, and 749 - 100 + 1 = 650.
  preview_window->fit_to_height(frame.bottom() - frame.top() + 1);
  preview_window->place_beside(frame);
  preview_window->start_preview_display();
}

void frm_main::open_settings() {
  // The connections belong to the creation of the window. Made on each opening, they would pile up
  // and run their handlers several times per change.
  if (!settings_window) {
    settings_window = new frm_settings(nullptr);
    settings_window->place_relative(frameGeometry(), 0);
    // Takes effect at the next close without reading the settings again; read_close_mode supplies
    // only the starting value.
    connect(settings_window, &frm_settings::closeModeChanged, this, [this](bool on) { close_to_tray = on; });
    connect(settings_window, &frm_settings::hardwareAccelerationChanged, this, [this](bool on) {
      if (view_model) view_model->set_hardware_acceleration(on);
    });
    connect(settings_window, &frm_settings::osdTimeEnabledChanged, this, [this](bool on) {
      if (view_model) view_model->set_osd_time_enabled(on);
    });
    connect(settings_window, &frm_settings::osdInfoEnabledChanged, this, [this](bool on) {
      if (view_model) view_model->set_osd_info_enabled(on);
    });
    settings_window->set_view_model(view_model);
    connect(settings_window, &frm_settings::upgrade_requested, this, &frm_main::on_upgrade_started);
    connect(settings_window, &frm_settings::upgrade_finished, this, &frm_main::on_upgrade_finished);
  }
  settings_window->show();
  settings_window->raise();
  settings_window->activateWindow();
}

void frm_main::open_connection_help() {
  if (!help_window) {
    help_window = new frm_con_help(nullptr);
    help_window->place_relative(frameGeometry(), 0);
  }
  help_window->show();
  help_window->raise();
  help_window->activateWindow();
}

// Both callers set closing_for_good first, because closing the preview can stop the activities.
// The pointers are cleared so that a second call, as when the destructor follows closeEvent, does
// nothing, and a later opening creates a new window.
void frm_main::close_child_windows() {
  if (preview_window) {
    preview_window->close();
    delete preview_window;
    preview_window = nullptr;
  }
  if (settings_window) {
    settings_window->close();
    delete settings_window;
    settings_window = nullptr;
  }
  if (help_window) {
    help_window->close();
    delete help_window;
    help_window = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Upgrade lock, close mode, tray and closing.

void frm_main::on_upgrade_started(const QString &) {
  // Set before anything is stopped: from here on, list changes and stopped activities no longer
  // cause a connection, and closeEvent refuses to close.
  upgrading = true;
  ui->btnPreview->setEnabled(false);
  ui->btnSwitch->setEnabled(false);
  // Must be noted before the preview is closed, since afterwards it is no longer visible.
  preview_before_upgrade = preview_window && preview_window->isVisible();
  if (preview_before_upgrade) preview_window->close();
  if (view_model) {
    // Activities stop first, then the hot-plug monitor, and only then is the camera released, so
    // nothing is still using it at that point.
    view_model->stop_all_activities();
    view_model->stop_hotplug_monitor();
    view_model->release_camera();
  }
}

void frm_main::on_upgrade_finished(bool success) {
  upgrading = false;
  ui->btnPreview->setEnabled(true);
  ui->btnSwitch->setEnabled(true);
  // The lock is lifted at once, but the camera is taken up again 3 seconds later. With this window
  // as context, the timer is dropped if the window is destroyed meanwhile.
  QTimer::singleShot(3000, this, [this, success] { resume_after_upgrade(success); });
}

void frm_main::resume_after_upgrade(bool success) {
  // Another upgrade may have begun during the delay; its own end then schedules the resumption,
  // and preview_before_upgrade is left for it.
  if (!view_model || upgrading) return;
  view_model->start_hotplug_monitor();
  view_model->refresh_cameras();
  const bool reopen_preview = preview_before_upgrade;
  // Cleared before the early returns, so a failed upgrade does not leave a request to reopen the
  // preview for later.
  preview_before_upgrade = false;
  // After a failure, monitoring and the list are back but this method does not connect the camera;
  // the user can pick it in the dropdown, where select_device accepts a current camera that is not
  // connected.
  if (!success) return;
  const QString path = view_model->current_camera_path();
  if (path.isEmpty()) return;
  view_model->connect_camera(path);
  if (reopen_preview) open_preview();
}

void frm_main::read_close_mode() {
  const auto settings = app_config::open_settings();
  // Without a stored value the mode is false, so closing ends the program instead of hiding the
  // window.
  close_to_tray = settings->value(app_config::settings_key(QStringLiteral("general/closeMode")), false).toBool();
}

void frm_main::show_upgrade_running_warning() {
  QMessageBox::warning(this, tr("提示"), tr("固件升级进行中，无法退出程序，请等待升级完成。"), QMessageBox::Ok);
}

// Answers whether the program may quit now; during an upgrade it shows the warning and returns
// false.
bool frm_main::confirm_quit() {
  if (!upgrading) return true;
  show_upgrade_running_warning();
  return false;
}

// Chooses between refusing, ending and hiding. Example: with close_to_tray on and no quit under
// way, a close() from the program hides the window, while a close from the window system, which is
// spontaneous, ends it.
void frm_main::closeEvent(QCloseEvent *event) {
  if (upgrading) {
    // A spontaneous close is refused silently during an upgrade; one made by the program also
    // explains why.
    if (!event->spontaneous()) show_upgrade_running_warning();
    event->ignore();
    return;
  }
  // The application's quit closes every window: that ends the program in either close mode.
  if (quitting || event->spontaneous() || !close_to_tray) {
    // Keeps the camera from being connected again while the preview closes. The rollback restores
    // the previous value on leaving, so a window that is shown again after this close reconnects
    // as usual.
    const QScopedValueRollback<bool> ending(closing_for_good, true);
    close_child_windows();
    event->accept();
    return;
  }
  // Hiding leaves the child windows and the camera connection as they are, and ignoring the event
  // keeps Qt from treating the window as closed.
  hide();
  event->ignore();
}
