/*
 * Shows the camera picture in a frameless window and keeps the tool bar below it in step with the
 * camera view model. Clicks and menu choices go to the view model, and most icons, tips and marks
 * change in the slots that answer its signals. The picture takes one of two paths, chosen by
 * gpu_drawing_: a GL widget reading the pipeline's frame store, or painting over the videoSurface
 * label from the event filter. A preview runs from start_preview_display through
 * on_first_frame_ready and on_preview_frame_ready to stop_preview_display or closeEvent, with
 * running_ guarding against a second start. The window's size comes from target_height_ and the
 * resolution's aspect, and its place from anchor_.
 */
#include "frm_preview.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QMenu>
#include <QMovie>
#include <QOpenGLContext>
#include <QPainter>
#include <QScreen>
#include <QStackedLayout>

#include <cmath>
#include <functional>

#include "app_config/app_config.h"
#include "core/device/device_manager.h"
#include "core/pipeline/video_pipeline.h"
#include "gl_video_widget.h"
#include "logger/logger.h"
#include "platform/platform_adapter_i.h"
#include "preview_beauty_popup_i.h"
#include "saved_file_notice.h"
#include "warning_box.h"
#include "scaled_picture.h"
#include "ui_frm_preview.h"
#include "viewmodels/camera_view_model.h"

namespace {

const QString vcam_on_icon = QStringLiteral(":/resources/videobar/control_vcamera_open.png");
const QString vcam_off_icon = QStringLiteral(":/resources/videobar/control_vcamera_close.png");
const QString exit_full_icon = QStringLiteral(":/resources/videobar/control_btn_exit_full.png");
const QString record_start_icon = QStringLiteral(":/resources/videobar/control_btn_record_start.png");
const QString record_stop_icon = QStringLiteral(":/resources/videobar/control_btn_record_stop.png");
const QString snapshot_icon = QStringLiteral(":/resources/videobar/control_btn_snap.png");
const QString mic_on_icon = QStringLiteral(":/resources/videobar/control_btn_mic_on.png");
const QString mic_off_icon = QStringLiteral(":/resources/videobar/control_btn_mic_off.png");
const QString menu_check_icon = QStringLiteral(":/resources/videobar/control_menu_check.png");
const QString beauty_on_icon = QStringLiteral(":/resources/videobar/control_beauty_on.png");
const QString beauty_off_icon = QStringLiteral(":/resources/videobar/control_beauty_off.png");
const QString mirror_on_icon = QStringLiteral(":/resources/videobar/control_mirror_on.png");
const QString mirror_off_icon = QStringLiteral(":/resources/videobar/control_mirror_off.png");
const QString menu_arrow_icon = QStringLiteral(":/resources/videobar/control_btn_menu.png");
const QString blink_animation_path = QStringLiteral(":/resources/video/recording_blink.gif");
const QString beauty_mark_picture = QStringLiteral(":/resources/video/control_beauty.png");

const QString single_button_style = QStringLiteral(
    "QPushButton { background-color: #1A1D23; border: none; color: #FFFFFF; font-size: 13px; padding: 4px 12px; "
    "border-radius: 4px; }QPushButton:hover { background-color: #3A3D43; }QPushButton:pressed { background-color: "
    "#0E1013; }QPushButton:disabled { color: #555555; }");
// The left and right half styles form one split button: each rounds just its outer corners, and
// the left half's right border draws the dividing line.
const QString left_half_style = QStringLiteral(
    "QPushButton { background-color: #2A2D33; border: none; color: #FFFFFF; padding: 4px 4px; "
    "border-top-left-radius: 4px; border-bottom-left-radius: 4px; border-right: 1px solid #3A3D43; }"
    "QPushButton:hover { background-color: #3A3D43; }QPushButton:pressed { background-color: #0E1013; }"
    "QPushButton:disabled { color: #555555; }");
const QString right_half_style = QStringLiteral(
    "QPushButton { background-color: #2A2D33; border: none; color: #FFFFFF; padding: 4px 4px; "
    "border-top-right-radius: 4px; border-bottom-right-radius: 4px; }QPushButton:hover { background-color: "
    "#3A3D43; }QPushButton:pressed { background-color: #0E1013; }QPushButton:disabled { color: #555555; }");
const QString menu_style = QStringLiteral(
    "QMenu { background-color: #2A2D33; border: 1px solid #3A3D43; border-radius: 4px; padding: 4px; }"
    "QMenu::item { padding: 4px 8px; color: #FFFFFF; border-radius: 3px; }QMenu::item:selected { "
    "background-color: #3A3D43; }QMenu::separator { height: 1px; background: #3A3D43; margin: 4px 8px; }"
    "QMenu::icon { padding-left: 3px; }");
// The selector names the object, so the black background is not inherited by the widgets inside
// the area.
const QString black_area_style = QStringLiteral("QWidget#videoDisplayArea { background-color: #000000; }");
const QString black_surface_style = QStringLiteral("QLabel#videoSurface { background-color: #000000; border: none; }");

// The CPU path repaints at most once per 33 ms, about 30 times a second, however fast frames
// arrive.
constexpr int cpu_refresh_ms = 33;
// One tick of the level meter; decay_mic_level lowers the level on every third tick without a new
// level, so a step takes 150 ms.
constexpr int level_decay_ms = 50;
// Compared with <=, so six counted failures are tolerated and the seventh switches to the CPU.
constexpr int max_not_ready_notifications = 6;
// Second choice in choose_resolution, used when the new resolution does not offer the rate in use.
constexpr int default_frame_rate = 30;

// Whether this platform can make an OpenGL context at all (asked once). Where it cannot (Qt's
// offscreen platform without a display), a GL widget must not join the window: Qt would still
// flush the whole window through OpenGL and fail. The preview then draws on the CPU.
bool opengl_available() {
  // The local static runs the lambda on the first call and keeps its answer for the life of the
  // process; the probe context is destroyed when the lambda returns.
  static const bool available = [] {
    QOpenGLContext probe;
    return probe.create();
  }();
  return available;
}

// The video area's stack: every time it places its widgets over the whole area, the window fits
// the video rectangle into it again.
class video_area_layout : public QStackedLayout {
 public:
  // Passing the parent to QStackedLayout installs this as the parent's layout, which then owns it.
  // The callback must not be empty, because setGeometry calls it unchecked.
  video_area_layout(QWidget *parent, std::function<void()> after_placing)
      : QStackedLayout(parent), after_placing_(std::move(after_placing)) {}
  void setGeometry(const QRect &rect) override {
    QStackedLayout::setGeometry(rect);
    // Must follow the base call: in StackAll mode that call stretches the stacked widgets over the
    // whole rectangle and would overwrite a video rectangle fitted earlier.
    after_placing_();
  }

 private:
  std::function<void()> after_placing_;
};

// Half away from zero, as the window's geometry wants it.
int round_half_away(double value) { return static_cast<int>(std::lround(value)); }

// Scales to a square of side pixels. A picture that cannot be loaded leaves the label as it was.
void set_picture(QLabel *label, const QString &path, int side) {
  const QPixmap picture = scaled_picture(path, QSize(side, side));
  if (!picture.isNull()) label->setPixmap(picture);
}

// As set_picture, but for an icon: when loading fails the button keeps its earlier icon. The
// button's icon size is set separately by the caller.
void set_button_picture(QPushButton *button, const QString &path, int side) {
  const QPixmap picture = scaled_picture(path, QSize(side, side));
  if (!picture.isNull()) button->setIcon(QIcon(picture));
}

// A fresh pop-up menu in the tool bar's look; its items go into one exclusive group.
QMenu *make_menu() {
  // Created without a parent, so the caller owns the menu and deletes it after run_menu has
  // returned.
  auto *menu = new QMenu;
  menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  // Without a translucent window the corners outside the style sheet's rounded border would show
  // as filled squares.
  menu->setAttribute(Qt::WA_TranslucentBackground);
  menu->setStyleSheet(menu_style);
  return menu;
}

QAction *add_item(QMenu *menu, QActionGroup *group, const QString &text, const QVariant &data, bool current) {
  QAction *action = menu->addAction(text);
  action->setCheckable(true);
  action->setData(data);
  // A null group leaves the item outside the exclusive choice: checking it does not uncheck the
  // others. The microphone menu's off item relies on this.
  if (group) group->addAction(action);
  if (current) {
    action->setChecked(true);
    const QPixmap check = scaled_picture(menu_check_icon, QSize(16, 16));
    if (!check.isNull()) action->setIcon(QIcon(check));
  }
  return action;
}

// The chosen action's data, opened at the bottom-left corner of the button; null when closed
// without a choice.
QAction *run_menu(QMenu *menu, QWidget *button) {
  // exec runs its own event loop until the menu closes, so other signals can be handled meanwhile.
  // The returned action belongs to the menu: its data must be read before the menu is deleted.
  QAction *chosen = menu->exec(button->mapToGlobal(QPoint(0, button->height())));
  return chosen;
}

}  // namespace

frm_preview::frm_preview(QWidget *parent) : frm_base(parent) {
  // Must be set before construct, whose init_ui and init_signals connect to the view model and
  // read the current resolution from it.
  view_model_ = new camera_view_model(this);
  construct();
}

// Uses a view model supplied by the caller. It must not be null, since construction calls it
// without a check.
frm_preview::frm_preview(camera_view_model *view_model, QWidget *parent)
    : frm_base(parent), view_model_(view_model), view_model_given_(true) {
  construct();
}

// Frees just the form's struct of pointers; the widgets are children of the window and are deleted
// by QWidget's destructor afterwards.
frm_preview::~frm_preview() { delete ui; }

void frm_preview::construct() {
  ui = new Ui_frm_preview;
  // Single shot: a start gives one repaint, and the next frame notification has to start it again.
  refresh_timer_.setSingleShot(true);
  level_timer_.setInterval(level_decay_ms);
  // The form's widgets must exist before init, since init_ui styles and rearranges them.
  ui->setupUi(this);
  // init calls the virtual steps while this class is still being constructed, so they reach
  // frm_preview's versions; overrides in a class derived from this one would not run.
  init();
}

// ---- construction ----------------------------------------------------------------------------

void frm_preview::init_window() {
  platform::platform_adapter_i *adapter = platform::platform_adapter();
  // Flags come before the native preparation, because changing window flags can make Qt create the
  // native window anew and lose what was prepared.
  setWindowFlags(adapter->preview_window_flags());
  adapter->prepare_native_window(this);
  apply_frameless_style();
  set_title_bar_draggable(true);
  set_resize_edges(true, true, true, true);
}

void frm_preview::init_ui() {
  style_title_bar();
  ui->logoLabel->setStyleSheet(QStringLiteral(" background: transparent;"));
  style_client_area();
  init_close_button();
  init_max_button();
  init_min_button();
  init_fullscreen_button();

  // Full screen always goes through the view model, which tells every window.
  disconnect(ui->btnFullscreen, &QPushButton::clicked, nullptr, nullptr);
  // Needs the order kept here: init_fullscreen_button first, then the disconnect, which drops
  // every receiver of clicked, then this connection. Moved before the disconnect, it would be
  // removed too.
  connect(ui->btnFullscreen, &QPushButton::clicked, view_model_, &camera_view_model::toggle_fullscreen);

  build_video_surface();
  ui->clientLayout->setStretchFactor(ui->videoDisplayArea, 1);
  ui->clientLayout->setStretchFactor(ui->videoToolbar, 0);

  ui->videoDisplayArea->setStyleSheet(black_area_style);
  ui->videoSurface->setStyleSheet(black_surface_style);
  ui->videoSurface->setText(tr("视频预览区"));
  ui->lblErrorText->setStyleSheet(
      QStringLiteral("QLabel { background: transparent; color: #a1a1a1; font-size: 13px; }"));
  ui->overlayContainer->setStyleSheet(
      QStringLiteral("QWidget#overlayContainer { background: transparent; border: none; }"));

  // The button leaves the overlay and becomes a direct child of the window, because a sleeping
  // camera hides the overlay while the user must still be able to leave full screen.
  ui->overlayLayout->removeWidget(ui->btnExitFullscreen);
  ui->btnExitFullscreen->setParent(this);
  place_exit_fullscreen_button();

  // Lets eventFilter take over the label's paint events and draw the frame there when the GL
  // widget is not drawing.
  ui->videoSurface->installEventFilter(this);

  ui->lblRecordTimer->setStyleSheet(
      QStringLiteral("QLabel { background-color: rgba(0, 0, 0, 120); border: none; color: #FF0000; font-size: 14px; "
                     "padding: 2px 8px; border-radius: 3px; }"));
  ui->lblVcamStatus->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; padding: 0; }"));
  ui->lblVcamStatus->setText(QString());
  ui->lblVcamStatus->setFixedSize(16, 16);
  set_picture(ui->lblVcamStatus, vcam_on_icon, 16);
  ui->lblVcamStatus->hide();
  ui->lblBeautyStatus->setText(QString());
  ui->lblBeautyStatus->setFixedSize(16, 16);
  set_picture(ui->lblBeautyStatus, beauty_mark_picture, 16);
  ui->lblBeautyStatus->hide();
  ui->recordStatusContainer->hide();
  ui->lblRecordingBlink->setFixedSize(16, 16);
  // The window owns the movie. It is not started here: on_recording_changed runs it while a
  // recording lasts.
  blink_animation_ = new QMovie(blink_animation_path, QByteArray(), this);
  blink_animation_->setScaledSize(QSize(16, 16));
  ui->lblRecordingBlink->setMovie(blink_animation_);
  ui->lblRecordingBlink->hide();
  ui->btnExitFullscreen->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; border: none; padding: 0; }"));
  ui->btnExitFullscreen->setText(QString());
  ui->btnExitFullscreen->setFixedSize(36, 36);
  ui->btnExitFullscreen->setIconSize(QSize(24, 24));
  set_button_picture(ui->btnExitFullscreen, exit_full_icon, 24);
  ui->btnExitFullscreen->hide();

  ui->videoToolbar->setStyleSheet(
      QStringLiteral("QWidget#videoToolbar { background-color: #0E1013; border: none; border-bottom-left-radius: 7px; "
                     "border-bottom-right-radius: 7px; }"));
  for (QPushButton *button : {ui->btnRecord, ui->btnSnapshot, ui->btnVcamToggle, ui->btnMirrorToggle}) {
    button->setStyleSheet(single_button_style);
  }

  ui->btnRecord->setText(QString());
  ui->btnRecord->setIconSize(QSize(20, 20));
  set_button_picture(ui->btnRecord, record_start_icon, 20);
  ui->btnRecord->setToolTip(tr("单击开始录像"));
  ui->lblRecordTimer->hide();
  ui->btnSnapshot->setText(QString());
  ui->btnSnapshot->setIconSize(QSize(20, 20));
  set_button_picture(ui->btnSnapshot, snapshot_icon, 20);
  ui->btnSnapshot->setToolTip(tr("单击抓拍图片"));
  ui->btnVcamToggle->setText(QString());
  ui->btnVcamToggle->setIcon(QIcon(vcam_off_icon));
  ui->btnVcamToggle->setToolTip(tr("点击开启虚拟摄像头"));
  ui->btnMirrorToggle->setText(QString());
  ui->btnMirrorToggle->setIcon(QIcon(mirror_off_icon));
  ui->btnMirrorToggle->setToolTip(tr("点击开启水平镜像"));
  ui->btnMirrorToggle->hide();

  // The casts give the braced list one element type; pointers to different button classes would
  // not deduce to a single initializer_list.
  for (QPushButton *button :
       {static_cast<QPushButton *>(ui->resBtn), static_cast<QPushButton *>(ui->micStateBtn), ui->beautyStateBtn}) {
    button->setStyleSheet(left_half_style);
  }
  for (QPushButton *button : {ui->fpsBtn, ui->micMenuBtn, ui->beautyMenuBtn}) button->setStyleSheet(right_half_style);

  ui->resBtn->setText(view_model_->current_resolution());
  ui->resBtn->setToolTip(tr("点击选择分辨率"));
  ui->fpsBtn->setText(QString::number(view_model_->current_frame_rate()));
  update_frame_rate_tip(view_model_->current_resolution());

  ui->micStateBtn->setToolTip(tr("麦克风输入电平"));
  connect(&level_timer_, &QTimer::timeout, this, &frm_preview::decay_mic_level);
  // Ticks for the whole life of the window; decay_mic_level returns at once while the microphone
  // is off.
  level_timer_.start();
  ui->micStateBtn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  ui->micMenuBtn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  ui->micStateBtn->setIconSize(QSize(16, 16));
  ui->micMenuBtn->setIconSize(QSize(12, 12));
  ui->micMenuBtn->setIcon(QIcon(menu_arrow_icon));
  ui->micMenuBtn->setToolTip(tr("选择麦克风设备"));
  set_button_picture(ui->micStateBtn, mic_on_icon, 16);
  ui->micStateBtn->setToolTip(tr("音频采集已启用，单击禁用"));

  ui->beautyStateBtn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  ui->beautyMenuBtn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  ui->beautyStateBtn->setIconSize(QSize(16, 16));
  ui->beautyMenuBtn->setIconSize(QSize(12, 12));
  ui->beautyMenuBtn->setIcon(QIcon(menu_arrow_icon));
  ui->beautyMenuBtn->setToolTip(tr("美颜参数设置"));
  set_button_picture(ui->beautyStateBtn, beauty_off_icon, 16);
  ui->beautyStateBtn->setToolTip(tr("美颜已禁用，单击启用"));

  beauty_popup_ = make_preview_beauty_popup(this);
  // The factory may return null, so each later use of beauty_popup_ tests it first.
  if (beauty_popup_) {
    // The popup type makes Qt close it when the user clicks elsewhere.
    beauty_popup_->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    beauty_popup_->setAttribute(Qt::WA_TranslucentBackground);
  }

  // The beauty group stays hidden: beauty is switched from the main window's panel.
  ui->beautyMenuBtn->hide();
  ui->beautyStateBtn->hide();
  ui->beautyContainer->hide();

  layout_video_surface();
  // Replaces the text given to videoSurface above, so the window shows the loading animation until
  // a first frame or an error arrives.
  show_loading();
  ui->logoLabel->hide();
}

// Builds the layers of the video area: the label at the bottom, the optional GL widget over it,
// then the error text and the overlay with the status marks.
void frm_preview::build_video_surface() {
  // The layout calls back at each placement, so a change of the area's size refits the video
  // without help from resizeEvent.
  auto *stack = new video_area_layout(ui->videoDisplayArea, [this] { layout_video_surface(); });
  stack->setStackingMode(QStackedLayout::StackAll);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(ui->videoSurface);

  if (opengl_available()) {
    // Not added to the stack: layout_video_surface sets its geometry by hand. It stays hidden
    // until on_first_frame_ready gives it a frame source, and mouse events pass through it to what
    // lies below.
    gl_widget_ = new gl_video_widget(ui->videoDisplayArea);
    gl_widget_->setAttribute(Qt::WA_TransparentForMouseEvents);
    gl_widget_->hide();
  }

  stack->addWidget(ui->overlayContainer);
  // Made a direct child of the video area so that layout_video_surface can place it freely in area
  // coordinates.
  ui->lblErrorText->setParent(ui->videoDisplayArea);
  ui->lblErrorText->raise();
  ui->overlayContainer->raise();
  ui->btnExitFullscreen->raise();

  // The middle row and column take all the spare space, which presses whatever sits in the outer
  // ones against the edges of the picture.
  ui->overlayLayout->setRowStretch(0, 0);
  ui->overlayLayout->setRowStretch(1, 1);
  ui->overlayLayout->setRowStretch(2, 0);
  ui->overlayLayout->setColumnStretch(0, 0);
  ui->overlayLayout->setColumnStretch(1, 1);
  ui->overlayLayout->setColumnStretch(2, 0);
}

// Width over height of the last resolution that could be parsed; 16:9 until there is one, so
// callers never divide by zero.
double frm_preview::aspect() const {
  if (aspect_width_ > 0 && aspect_height_ > 0) return static_cast<double>(aspect_width_) / aspect_height_;
  return 16.0 / 9.0;
}

// Fits the largest rectangle of the current aspect into the video area, centred, and gives it to
// the label, the GL widget and the overlay alike, so the marks lie on the picture and not on the
// black bars.
void frm_preview::layout_video_surface() {
  const QRect area = ui->videoDisplayArea->rect();
  const int W = area.width();
  const int H = area.height();
  // An area without size, as before the first layout, is left alone; H is a divisor below.
  if (W < 1 || H < 1) return;
  const double a = aspect();
  QRect video;
  // Area wider than the video: full height, bars left and right. At 16:9, 1000 × 500 gives 2.0 >
  // 1.78, so w = 889 and x = 111 / 2 = 55.
  if (static_cast<double>(W) / H > a) {
    const int w = std::max(1, round_half_away(H * a));
    video = QRect((W - w) / 2, 0, w, H);
  } else {
    // Area narrower or equal: full width, bars above and below. At 16:9, 800 × 600 gives h = 450
    // and y = 75.
    const int h = std::max(1, round_half_away(W / a));
    video = QRect(0, (H - h) / 2, W, h);
  }
  ui->videoSurface->setGeometry(video);
  if (gl_widget_) gl_widget_->setGeometry(video);
  ui->overlayContainer->setGeometry(video);
  // The error text fills the picture from 36 pixels below its middle to its last row. With y = 75
  // and height 450, top is 75 + 225 + 36 = 336, bottom 524 and the height 189; a very low picture
  // gives height 0 instead of a negative one.
  const int top = video.top() + video.height() / 2 + 36;
  const int bottom = video.top() + video.height() - 1;
  ui->lblErrorText->setGeometry(video.left(), top, video.width(), std::max(0, bottom - top + 1));
}

// Works in window coordinates, 8 pixels from the top and right edges, so it must run again
// whenever the window's width changes.
void frm_preview::place_exit_fullscreen_button() {
  QPushButton *button = ui->btnExitFullscreen;
  button->move(width() - button->width() - 8, 8);
  button->raise();
}

// Fills the window from the view model's present state, because signals sent before init_signals
// connected were not seen. It reuses the signal slots, so start-up and later changes take the same
// path.
void frm_preview::init_data() {
  sync_title_label();
  on_resolution_changed(view_model_->current_resolution());
  on_device_resolutions_changed();
  ui->lblBeautyStatus->setVisible(view_model_->is_beauty_enabled() && !sleeping_);
  on_camera_sleep_changed(view_model_->is_camera_sleeping());
  const hal::xu_capabilities_s caps = view_model_->xu_capabilities();
  ui->btnMirrorToggle->setVisible(caps.bytes[17] != 0);
  // The reply arrives through xu_client_settings_updated and sets the mirror icon; init_signals
  // has already connected it, since init runs that step first.
  if (caps.bytes[16] != 0) view_model_->query_xu_client_settings();
}

// Takes a height in device pixels and sizes the window so that the picture keeps its aspect. It
// changes the size, not the position.
void frm_preview::fit_to_height(int height) {
  if (height < 1) return;
  // Stored before the portrait case replaces the height, so a later change back to a landscape
  // resolution returns to the height asked for.
  target_height_ = height;
  QScreen *window_screen = screen();
  // A portrait video, such as 1080 × 1920, uses the screen's full available height, as it would be
  // very narrow at the given one.
  if (aspect_width_ < aspect_height_ && window_screen) height = window_screen->availableGeometry().height();
  const int c = device_to_logical_pixels(height, window_screen);
  // 70 units of the height are not picture. With nothing left for the picture the window keeps its
  // size.
  if (c <= 70) return;
  // For c = 610 at 16:9: (610 - 70) × 16 / 9 = 960, and with the 2 extra units of width the window
  // becomes 962 × 610.
  int w = round_half_away((c - 70) * aspect());
  if (w < 1) w = 1;
  resize_logical(w + 2, c);
}

// Remembers the anchor as well as moving, so that refit_beside_anchor can return to the same place
// after a change of size.
void frm_preview::place_beside(const QRect &anchor) {
  anchor_ = anchor;
  place_relative(anchor, 0);
}

// Stores the anchor and its height without moving the window; the next refit applies them. A
// rectangle of height 0 makes start_preview_display skip its refit.
void frm_preview::set_anchor_rect(const QRect &rect) {
  anchor_ = rect;
  target_height_ = rect.height();
}

// A QRect is null when both its width and height are 0; one with a single zero side still counts
// as an anchor.
bool frm_preview::anchor_valid() const { return !anchor_.isNull(); }

// Size first, then place: keeping the window beside the anchor and inside the screen depends on
// its final size. Without an anchor it is resized where it stands.
void frm_preview::refit_beside_anchor() {
  fit_to_height(target_height_);
  if (anchor_valid()) place_relative(anchor_, 0);
}

// ---- connections -----------------------------------------------------------------------------

void frm_preview::init_signals() {
  // The buttons send requests to the view model; the display changes when its signals come back,
  // so a change started in another window is shown here too.
  camera_view_model *vm = view_model_;
  connect(ui->resBtn, &QPushButton::clicked, this, &frm_preview::show_resolution_menu);
  connect(ui->fpsBtn, &QPushButton::clicked, this, &frm_preview::show_frame_rate_menu);
  connect(ui->beautyStateBtn, &QPushButton::clicked, this, &frm_preview::toggle_beauty);
  connect(ui->beautyMenuBtn, &QPushButton::clicked, this, [this] {
    if (beauty_popup_) beauty_popup_->show_popup(ui->beautyMenuBtn);
  });
  connect(ui->micStateBtn, &QPushButton::clicked, vm, &camera_view_model::toggle_mic);
  connect(ui->micMenuBtn, &QPushButton::clicked, this, &frm_preview::show_mic_menu);
  connect(ui->btnRecord, &QPushButton::clicked, vm, &camera_view_model::toggle_recording);
  connect(ui->btnSnapshot, &QPushButton::clicked, vm, &camera_view_model::take_snapshot);
  connect(ui->btnVcamToggle, &QPushButton::clicked, vm, &camera_view_model::toggle_vcam);
  connect(ui->btnMirrorToggle, &QPushButton::clicked, this, &frm_preview::toggle_mirror);
  connect(ui->btnExitFullscreen, &QPushButton::clicked, vm, &camera_view_model::toggle_fullscreen);

  connect(vm, &camera_view_model::recording_changed, this, &frm_preview::on_recording_changed);
  connect(vm, &camera_view_model::record_time_changed, ui->lblRecordTimer, &QLabel::setText);
  connect(vm, &camera_view_model::vcam_changed, this, &frm_preview::on_vcam_changed);
  connect(vm, &camera_view_model::capabilities_changed, this,
          [this](hal::xu_capabilities_s caps, bool, bool) { ui->btnMirrorToggle->setVisible(caps.bytes[17] != 0); });
  connect(vm, &camera_view_model::xu_client_settings_updated, this,
          [this](hal::client_settings_status_s status) { set_mirror_state(status.mirror); });
  connect(vm, &camera_view_model::beauty_enabled_changed, this, &frm_preview::on_beauty_enabled_changed);
  connect(vm, &camera_view_model::camera_sleep_changed, this, &frm_preview::on_camera_sleep_changed);
  connect(vm, &camera_view_model::fullscreen_changed, this, &frm_preview::on_fullscreen_changed);
  connect(vm, &camera_view_model::resolution_changed, this, &frm_preview::on_resolution_changed);
  connect(vm, &camera_view_model::frame_rate_changed, this, &frm_preview::on_frame_rate_changed);
  connect(vm, &camera_view_model::mic_enabled_changed, this, &frm_preview::on_mic_enabled_changed);
  // A second receiver of the same signal: it empties the meter at once, because decay_mic_level
  // does nothing while the microphone is off and the bar would stay at its last level.
  connect(vm, &camera_view_model::mic_enabled_changed, this, [this](bool on) {
    if (on) return;
    level_percent_ = 0;
    level_ticks_ = 0;
    ui->micStateBtn->set_level(0.0f);
  });
  // Queued, so the meter is updated from this window's event loop and not inside the call that
  // emits the level.
  connect(vm, &camera_view_model::audio_level_changed, this, &frm_preview::on_audio_level_changed,
          Qt::QueuedConnection);
  connect(vm, &camera_view_model::mic_index_changed, this, &frm_preview::on_mic_index_changed);
  // Notices and warnings open without waiting for the user: a recording's end or failure is
  // reported from inside the device manager's work (a capture reopen, a preview stop), which must
  // not run events, an unplug among them, while it is under way.
  connect(vm, &camera_view_model::snapshot_saved, this,
          [this](const QString &path) { saved_file_notice(this, tr("抓拍成功"), QFileInfo(path).absolutePath()); });
  connect(vm, &camera_view_model::snapshot_failed, this,
          [this](const QString &reason) { open_warning(this, tr("抓拍失败"), reason); });
  connect(vm, &camera_view_model::record_saved, this,
          [this](const QString &path) { saved_file_notice(this, tr("录像已保存"), QFileInfo(path).absolutePath()); });
  connect(vm, &camera_view_model::record_failed, this,
          [this](const QString &reason) { open_warning(this, tr("录像失败"), reason); });
  // A failure that carries no message opens no warning; the camera icon is left to vcam_changed.
  connect(vm, &camera_view_model::vcam_started, this, [this](bool success, const QString &error_msg) {
    if (!success && !error_msg.isEmpty()) open_warning(this, tr("虚拟摄像头"), error_msg);
  });
  connect(vm, &camera_view_model::device_resolutions_changed, this, &frm_preview::on_device_resolutions_changed);
  // Queued, so the pipeline may have gone by the time the slot runs, and the slot asks for it
  // again. Until then gpu_drawing_ is false and frames take the CPU path.
  connect(vm, &camera_view_model::preview_first_frame_ready, this, &frm_preview::on_first_frame_ready,
          Qt::QueuedConnection);
  // End of the CPU path's wait: the update causes a paint event on the label, which eventFilter
  // turns into the newest frame.
  connect(&refresh_timer_, &QTimer::timeout, this, [this] {
    if (running_) ui->videoSurface->update();
  });
  connect(vm, &camera_view_model::preview_error, this, &frm_preview::show_no_signal, Qt::QueuedConnection);

  if (beauty_popup_) vm->bind_beauty_panel(beauty_popup_);
}

// ---- preview display -------------------------------------------------------------------------

void frm_preview::start_preview_display() {
  show();
  raise();
  activateWindow();
  // Postponed until the pending events of showing have been handled. The state is tested inside
  // the lambda because the window may have been hidden, maximised or made full screen by then.
  QTimer::singleShot(0, this, [this] {
    if (isVisible() && !isFullScreen() && !isMaximized() && target_height_ >= 1) refit_beside_anchor();
  });
  if (running_) return;
  // Set before start_preview, so a nested call during the start does not start it twice.
  running_ = true;
  // Comes before start_preview: the first frame and errors are delivered queued, so they arrive
  // later and replace the loading animation, not the reverse.
  show_loading();
  view_model_->start_preview();
  // stop_preview_display leaves this connection in place, so it is dropped before being made
  // again; otherwise each restart would add one more call per frame.
  disconnect(view_model_, &camera_view_model::preview_frame_ready, this, &frm_preview::on_preview_frame_ready);
  connect(view_model_, &camera_view_model::preview_frame_ready, this, &frm_preview::on_preview_frame_ready);
}

// Hides the widget and takes back the pointer to the pipeline's store, which must not outlive the
// pipeline. Calling it again, or without a GL widget, changes nothing.
void frm_preview::unbind_gl_widget() {
  if (!gl_widget_) return;
  gl_widget_->hide();
  gl_widget_->set_frame_source(nullptr);
}

// Ends the display alone: unlike closeEvent it does not tell the view model to stop anything.
// Clearing running_ lets start_preview_display do a full start again.
void frm_preview::stop_preview_display() {
  running_ = false;
  refresh_timer_.stop();
  unbind_gl_widget();
  gpu_drawing_ = false;
  show_loading();
}

// Restores the black backgrounds that on_first_frame_ready makes transparent for GL drawing.
void frm_preview::set_black_video_styles() {
  ui->videoDisplayArea->setStyleSheet(black_area_style);
  ui->videoSurface->setStyleSheet(black_surface_style);
}

void frm_preview::show_loading() {
  set_black_video_styles();
  // Created on first use and kept for later previews; the window owns it.
  if (!loading_animation_) {
    loading_animation_ = new QMovie(QString::fromLatin1(loading_animation_path), QByteArray(), this);
    loading_animation_->setScaledSize(QSize(48, 48));
  }
  // Text first: a label drops its movie when its text is set.
  ui->videoSurface->setText(QString());
  ui->videoSurface->setMovie(loading_animation_);
  loading_animation_->start();
}

// Takes the movie off the label but keeps the object, which show_loading starts again.
void frm_preview::stop_loading_animation() {
  if (loading_animation_) loading_animation_->stop();
  ui->videoSurface->setMovie(nullptr);
  ui->videoSurface->clear();
}

// Removes whatever stands in for the video: loading animation, no-signal picture and error text.
void frm_preview::clear_video_surface() {
  stop_loading_animation();
  ui->videoSurface->setPixmap(QPixmap());
  ui->videoSurface->setText(QString());
  ui->lblErrorText->hide();
  ui->lblErrorText->setText(QString());
}

// The animation must be taken off first, since the label shows either a movie or a picture. A
// missing picture resource still leaves the error text visible.
void frm_preview::show_no_signal(const QString &text) {
  stop_loading_animation();
  set_picture(ui->videoSurface, QString::fromLatin1(no_signal_picture_path), 48);
  layout_video_surface();
  ui->lblErrorText->setText(text);
  ui->lblErrorText->show();
  // The overlay was raised over this label when the layers were built and at each first frame, so
  // the text has to be brought up again.
  ui->lblErrorText->raise();
}

// Switches from the loading display to live video. Without a GL widget, manager or pipeline it
// stops early, gpu_drawing_ stays as it was and the CPU path can draw.
void frm_preview::on_first_frame_ready() {
  clear_video_surface();
  if (!gl_widget_ || !view_model_) return;
  core::device_manager *manager = view_model_->device_manager_impl();
  if (!manager || !manager->video_pipeline()) return;
  ui->videoDisplayArea->setStyleSheet(QStringLiteral("QWidget#videoDisplayArea { background: transparent; }"));
  ui->videoSurface->setStyleSheet(QStringLiteral("QLabel#videoSurface { background: transparent; border: none; }"));
  layout_video_surface();
  core::av::video_pipeline *pipeline = manager->video_pipeline();
  // The widget borrows the store and does not own it; the connection below ends the loan.
  gl_widget_->set_frame_source(&pipeline->store);
  // The manager deletes the pipeline when its preview stops, also by itself (the camera was
  // unplugged): the widget lets go of its frames then, before it could paint from them again.
  disconnect(pipeline_gone_);
  // One watch at a time: the old handle is dropped first, so an earlier pipeline's end cannot
  // unbind the new source. destroyed is sent from QObject's destructor, when the pipeline's own
  // members are already gone, so the handler may let go of the pointer but not read frames through
  // it.
  pipeline_gone_ = connect(pipeline, &QObject::destroyed, this, [this] {
    gpu_drawing_ = false;
    unbind_gl_widget();
  });
  gl_widget_->show();
  // Raised over the label, then the overlay over it, or the picture would cover the recording and
  // status marks.
  gl_widget_->raise();
  ui->overlayContainer->raise();
  gpu_drawing_ = true;
  // Each new pipeline gets the full number of tries, whatever failed before.
  not_ready_count_ = 0;
  // A second fit and repaint after the events of showing the widget are handled. A stop may come
  // in between, hence the test of gpu_drawing_.
  QTimer::singleShot(0, this, [this] {
    if (gpu_drawing_ && gl_widget_) {
      layout_video_surface();
      gl_widget_->update();
    }
  });
  gl_widget_->update();
}

// Called for each new frame. It asks the GL widget to repaint while that works, and otherwise
// starts the timer of the CPU path.
void frm_preview::on_preview_frame_ready() {
  if (gpu_drawing_ && gl_widget_) {
    if (gl_widget_->is_ready()) {
      not_ready_count_ = 0;
      gl_widget_->update();
      return;
    }
    // Only a set-up that ran and failed speaks against OpenGL. Notifications handled before the
    // widget could set up (a busy machine, a window not shown yet) are not counted.
    if (gl_widget_->setup_failed()) ++not_ready_count_;
    // Failures one to six ask for another paint, which gives the set-up a further chance; the
    // seventh falls through. A frame with the widget ready sets the count back to 0.
    if (not_ready_count_ <= max_not_ready_notifications) {
      gl_widget_->update();
      return;
    }
    // Continues to the timer below, so this same notification already leads to a CPU repaint.
    fallback_to_cpu_rendering();
  }
  // A running timer is not restarted: at 60 frames a second they come every 17 ms, and restarting
  // a 33 ms wait each time would keep it from ever ending.
  if (!refresh_timer_.isActive()) refresh_timer_.start(cpu_refresh_ms);
}

void frm_preview::fallback_to_cpu_rendering() {
  LOGGER_WARN("preview: GPU rendering not ready, fallback to CPU rendering");
  // Cleared before the update below, because eventFilter draws frames only while this is false. It
  // stays so until the next on_first_frame_ready.
  gpu_drawing_ = false;
  unbind_gl_widget();
  set_black_video_styles();
  ui->videoSurface->update();
}

// Draws the newest frame over the label; false without a valid one, in which case the label paints
// its own content, such as the loading animation.
bool frm_preview::paint_latest_frame() {
  // This local must outlive the image: a QImage built on a foreign buffer neither copies nor owns
  // the bytes.
  const core::av::video_frame_s frame = view_model_->latest_frame();
  if (!core::av::is_valid_frame(frame)) return false;
  // The label's own painting is replaced by the frame, drawn from its bytes without a copy; the
  // image format follows the frame's layout so that no row is read past its bytes.
  QImage::Format layout = QImage::Format_RGBA8888;
  // Format_ARGB32 is a 32-bit value 0xAARRGGBB, which lies in memory as B, G, R, A on a
  // little-endian machine. A format matching neither test is read as RGBA.
  if (frame.format == core::av::pixel_format_bgra) layout = QImage::Format_ARGB32;
  if (frame.format == core::av::pixel_format_rgb24) layout = QImage::Format_RGB888;
  const QImage image(reinterpret_cast<const uchar *>(frame.data.constData()), frame.width, frame.height, frame.stride,
                     layout);
  QLabel *surface = ui->videoSurface;
  // Keeps the frame's own proportions even if they differ from the label's: a 640 × 480 frame in a
  // 960 × 540 label becomes 720 × 540, drawn at x = 120.
  const QSize fitted = image.size().scaled(surface->size(), Qt::KeepAspectRatio);
  QPainter painter(surface);
  painter.drawImage(
      QRect(QPoint((surface->width() - fitted.width()) / 2, (surface->height() - fitted.height()) / 2), fitted), image);
  return true;
}

bool frm_preview::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ui->videoSurface && event->type() == QEvent::Paint && !gpu_drawing_ && view_model_) {
    // Returning true swallows the event, so the label does not paint its text or movie over the
    // frame.
    if (paint_latest_frame()) return true;
  }
  return frm_base::eventFilter(watched, event);
}

// ---- menus -----------------------------------------------------------------------------------

void frm_preview::update_frame_rate_tip(const QString &resolution) {
  // Uses the same limit as show_frame_rate_menu, which does not open with fewer than two rates, so
  // tip and click agree.
  ui->fpsBtn->setToolTip(view_model_->frame_rates_for(resolution).size() < 2 ? tr("当前仅一个可用帧率，不可切换")
                                                                             : tr("点击选择帧率"));
}

void frm_preview::show_resolution_menu() {
  QMenu *menu = make_menu();
  // A child of the menu, so deleting the menu deletes the group and the actions together.
  auto *group = new QActionGroup(menu);
  group->setExclusive(true);
  const QString current = view_model_->current_resolution();
  for (const QString &text : view_model_->resolution_texts()) add_item(menu, group, text, text, text == current);
  QAction *chosen = run_menu(menu, ui->resBtn);
  // Copied out before the delete, which destroys the action. Afterwards chosen is only compared
  // with null and must not be dereferenced.
  const QString text = chosen ? chosen->data().toString() : QString();
  delete menu;
  if (chosen) choose_resolution(text);
}

// Saves and applies a new resolution and picks a frame rate it supports. Choosing the current one
// does nothing.
void frm_preview::choose_resolution(const QString &text) {
  if (text == view_model_->current_resolution()) return;
  // Read before the switch, so the comparison below is with the rate the user had.
  const int old_rate = view_model_->current_frame_rate();
  const QList<int> rates = view_model_->frame_rates_for(text);
  app_config::set_value(QStringLiteral("video/defaultResolution"), text);
  view_model_->set_resolution(text);
  if (!rates.isEmpty()) {
    // Preference: the old rate, then 30, then the list's last. Coming from 60, the rates 15 and 30
    // give 30, while 5, 10 and 15 give 15. An empty list leaves the rate alone.
    int rate = rates.last();
    if (rates.contains(old_rate))
      rate = old_rate;
    else if (rates.contains(default_frame_rate))
      rate = default_frame_rate;
    // A rate that can be kept is neither saved nor set again.
    if (rate != old_rate) {
      app_config::set_value(QStringLiteral("video/defaultFrameRate"), rate);
      view_model_->set_frame_rate(rate);
    }
  }
  ui->fpsBtn->setEnabled(true);
  ui->fpsBtn->setToolTip(rates.size() < 2 ? tr("当前仅一个可用帧率，不可切换") : tr("点击选择帧率"));
}

void frm_preview::show_frame_rate_menu() {
  const QList<int> rates = view_model_->frame_rates_for(view_model_->current_resolution());
  if (rates.size() < 2) return;
  QMenu *menu = make_menu();
  auto *group = new QActionGroup(menu);
  group->setExclusive(true);
  const int current = view_model_->current_frame_rate();
  for (int rate : rates) add_item(menu, group, QString::number(rate), rate, rate == current);
  QAction *chosen = run_menu(menu, ui->fpsBtn);
  // The 0 for a closed menu is a filler; the test of chosen below decides whether anything
  // happens.
  const int rate = chosen ? chosen->data().toInt() : 0;
  delete menu;
  if (chosen) choose_frame_rate(rate);
}

void frm_preview::choose_frame_rate(int rate) {
  if (rate == view_model_->current_frame_rate()) return;
  app_config::set_value(QStringLiteral("video/defaultFrameRate"), rate);
  view_model_->set_frame_rate(rate);
}

void frm_preview::show_mic_menu() {
  QMenu *menu = make_menu();
  auto *group = new QActionGroup(menu);
  group->setExclusive(true);
  const QStringList names = view_model_->microphone_names();
  const int current = view_model_->current_mic_index();
  // Each item carries its index in the list of names, which choose_microphone hands to the view
  // model; -1 is kept for switching off.
  for (int i = 0; i < names.size(); ++i) add_item(menu, group, names[i], i, i == current);
  menu->addSeparator();
  // Outside the group, so the current microphone stays ticked beside it while capture is off and
  // the user sees which one will be used.
  QAction *off = add_item(menu, nullptr, tr("禁用音频采集"), -1, false);
  if (!view_model_->is_mic_enabled()) {
    off->setChecked(true);
    const QPixmap picture = scaled_picture(mic_off_icon, QSize(16, 16));
    if (!picture.isNull()) off->setIcon(QIcon(picture));
  }
  QAction *chosen = run_menu(menu, ui->micMenuBtn);
  // 0 is also the index of the first microphone, so the data alone cannot show that the menu was
  // closed without a choice.
  const int data = chosen ? chosen->data().toInt() : 0;
  delete menu;
  if (chosen) choose_microphone(data);
}

// Takes an index from 0 up, or -1 for off. Other negative values do nothing.
void frm_preview::choose_microphone(int data) {
  if (data >= 0) {
    view_model_->set_mic_index(data);
  } else if (data == -1 && view_model_->is_mic_enabled()) {
    // The view model offers a toggle, so this is called only while the microphone is on; choosing
    // off a second time would otherwise switch it on.
    view_model_->toggle_mic();
  }
}

// ---- tool-bar switches -----------------------------------------------------------------------

void frm_preview::toggle_mirror() {
  // The icon shows what the camera reports: its settings are read back after the command, and
  // their update sets the icon (a camera that refuses the mode leaves it as it was).
  view_model_->set_xu_client_settings(hal::client_settings_mode_e::mirror, mirror_ ? 0 : 1);
  view_model_->query_xu_client_settings();
}

// mirror_ holds the last state reported, and toggle_mirror sends its opposite.
void frm_preview::set_mirror_state(bool on) {
  mirror_ = on;
  ui->btnMirrorToggle->setIcon(QIcon(on ? mirror_on_icon : mirror_off_icon));
  ui->btnMirrorToggle->setToolTip(on ? tr("水平镜像已开启，单击关闭") : tr("点击开启水平镜像"));
}

void frm_preview::toggle_beauty() {
  if (!beauty_popup_) return;
  // The popup holds the state that is flipped, so without one toggle_beauty has nothing to switch
  // and returns earlier.
  const bool on = !beauty_popup_->is_beauty_enabled();
  beauty_popup_->set_beauty_enabled(on);
  show_beauty_state(on);
  if (!on) beauty_popup_->hide();
}

void frm_preview::show_beauty_state(bool on) {
  set_button_picture(ui->beautyStateBtn, on ? beauty_on_icon : beauty_off_icon, 16);
  ui->beautyStateBtn->setToolTip(on ? tr("美颜已启用，单击禁用") : tr("美颜已禁用，单击启用"));
}

// ---- view-model signals ----------------------------------------------------------------------

void frm_preview::on_recording_changed(bool recording) {
  set_button_picture(ui->btnRecord, recording ? record_stop_icon : record_start_icon, 20);
  ui->btnRecord->setToolTip(recording ? tr("正在录制视频中，单击停止录像！") : tr("单击开始录像"));
  ui->lblRecordTimer->setVisible(recording);
  ui->recordStatusContainer->setVisible(recording);
  ui->lblRecordingBlink->setVisible(recording);
  if (recording)
    blink_animation_->start();
  else
    blink_animation_->stop();
  // Locks the resolution, frame rate, microphone and beauty controls while a recording runs; the
  // record, snapshot, virtual camera and mirror buttons stay usable.
  for (QWidget *control : {static_cast<QWidget *>(ui->resBtn), static_cast<QWidget *>(ui->micStateBtn),
                           static_cast<QWidget *>(ui->micMenuBtn), static_cast<QWidget *>(ui->beautyStateBtn),
                           static_cast<QWidget *>(ui->beautyMenuBtn), static_cast<QWidget *>(ui->fpsBtn)}) {
    control->setEnabled(!recording);
  }
}

void frm_preview::on_vcam_changed(bool on) {
  ui->btnVcamToggle->setIcon(QIcon(on ? vcam_on_icon : vcam_off_icon));
  ui->btnVcamToggle->setToolTip(on ? tr("虚拟摄像头已开启") : tr("点击开启虚拟摄像头"));
  ui->lblVcamStatus->setVisible(on);
}

// The mark needs beauty on and the camera awake.
void frm_preview::on_beauty_enabled_changed(bool on) { ui->lblBeautyStatus->setVisible(on && !sleeping_); }

void frm_preview::on_camera_sleep_changed(bool sleeping) {
  if (sleeping) {
    sleeping_ = true;
    ui->videoToolbar->hide();
    ui->overlayContainer->hide();
    // With the tool bar and overlay hidden, this button is the window's visible way out of full
    // screen.
    ui->btnExitFullscreen->setVisible(view_model_->is_fullscreen());
    ui->btnExitFullscreen->raise();
  } else {
    sleeping_ = false;
    // Waking up in full screen must not bring the tool bar back; on_fullscreen_changed keeps the
    // matching rule for a camera asleep.
    ui->videoToolbar->setVisible(!isFullScreen());
    ui->overlayContainer->show();
    ui->btnExitFullscreen->setVisible(isFullScreen());
  }
}

// Answers the view model, whichever button or window asked. The change of window state also
// reaches changeEvent, which switches the resize edges and dragging.
void frm_preview::on_fullscreen_changed(bool full) {
  if (full) {
    showFullScreen();
    ui->customTitleBar->hide();
    ui->videoToolbar->hide();
  } else {
    showNormal();
    ui->customTitleBar->show();
    ui->videoToolbar->setVisible(!sleeping_);
  }
  ui->btnExitFullscreen->setVisible(full);
  // Repeated here because the title bar, the tool bar and the window's width have just changed,
  // and with them the corner and the video area.
  place_exit_fullscreen_button();
  layout_video_surface();
}

// Splits a text such as 1920x1080 at the x into the aspect's two numbers; spaces around them are
// accepted. A text that does not give two positive numbers keeps the old aspect but is still shown
// on the button.
void frm_preview::on_resolution_changed(const QString &text) {
  const QStringList parts = text.split(QLatin1Char('x'), Qt::SkipEmptyParts);
  if (parts.size() == 2) {
    bool width_ok = false, height_ok = false;
    const int w = parts[0].trimmed().toInt(&width_ok);
    const int h = parts[1].trimmed().toInt(&height_ok);
    if (width_ok && height_ok && w > 0 && h > 0) {
      aspect_width_ = w;
      aspect_height_ = h;
    }
  }
  ui->resBtn->setText(text);
  // A hidden window is not refitted; start_preview_display does that when it shows it. In full
  // screen or maximised the refit is noted in refit_pending_ and made by changeEvent on return.
  if (isVisible() && target_height_ > 0) {
    if (isFullScreen() || isMaximized())
      refit_pending_ = true;
    else
      refit_beside_anchor();
  }
  // The aspect may have changed without a change of window size, and then no resize would refit
  // the picture.
  layout_video_surface();
}

void frm_preview::on_device_resolutions_changed() {
  const QString resolution = view_model_->current_resolution();
  on_resolution_changed(resolution);
  ui->fpsBtn->setText(QString::number(view_model_->current_frame_rate()));
  update_frame_rate_tip(resolution);
}

void frm_preview::on_frame_rate_changed(int fps) { ui->fpsBtn->setText(QString::number(fps)); }

void frm_preview::on_mic_enabled_changed(bool on) {
  set_button_picture(ui->micStateBtn, on ? mic_on_icon : mic_off_icon, 16);
  ui->micStateBtn->setToolTip(on ? tr("音频采集已启用，单击禁用") : tr("音频采集已禁用，单击启用"));
}

// Turns a level into whole percent, held within 0 to 100: 0.734 gives 73 and 0.73 on the meter,
// 1.4 gives 100, a negative level 0.
void frm_preview::on_audio_level_changed(float level, bool) {
  int percent = 0;
  float value = 0.0f;
  // Levels are delivered queued, so one can arrive after the microphone was switched off; it must
  // not raise the meter again.
  if (view_model_->is_mic_enabled()) {
    percent = round_half_away(static_cast<double>(level) * 100.0);
    if (percent > 100) {
      percent = 100;
      value = 1.0f;
    } else {
      percent = std::max(percent, 0);
      value = static_cast<float>(percent) / 100.0f;
    }
  }
  level_percent_ = percent;
  // A new level restarts the wait, so the bar falls only when levels stop coming for three ticks.
  level_ticks_ = 0;
  ui->micStateBtn->set_level(value);
}

void frm_preview::on_mic_index_changed(int) {}

void frm_preview::decay_mic_level() {
  if (!view_model_->is_mic_enabled()) return;
  // Two ticks pass unused and the third lowers the bar by 8 points: from 50 it reaches 42 after
  // about 150 ms and 0 after seven steps, a little over a second.
  if (++level_ticks_ <= 2) return;
  level_percent_ = std::max(level_percent_ - 8, 0);
  level_ticks_ = 0;
  ui->micStateBtn->set_level(static_cast<float>(level_percent_) / 100.0f);
}

// ---- window events ---------------------------------------------------------------------------

void frm_preview::closeEvent(QCloseEvent *event) {
  hide();
  running_ = false;
  clear_video_surface();
  refresh_timer_.stop();
  // The GL widget lets go of the pipeline's frames before the view model is told to stop
  // everything below.
  unbind_gl_widget();
  gpu_drawing_ = false;
  if (view_model_) view_model_->stop_all_activities();
  QWidget::closeEvent(event);
}

void frm_preview::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  layout_video_surface();
  // The button lies outside every layout, so the window has to move it to the new corner itself.
  place_exit_fullscreen_button();
}

void frm_preview::changeEvent(QEvent *event) {
  if (event->type() == QEvent::WindowStateChange) {
    if (isFullScreen() || isMaximized()) {
      // A window filling the screen must not be resized at its edges or dragged away by its title
      // bar.
      set_resize_edges(false, false, false, false);
      set_title_bar_draggable(false);
    } else if (!isMinimized()) {
      // Back to a normal window. A minimised one is left out, since the edges and a pending refit
      // matter only once it is restored, which brings another state event.
      set_resize_edges(true, true, true, true);
      set_title_bar_draggable(true);
      if (refit_pending_) {
        // Postponed so that the change back to normal size finishes first and does not undo the
        // refit. If the window fills the screen again by then, the flag stays set for the next
        // return.
        QTimer::singleShot(0, this, [this] {
          if (isFullScreen() || isMaximized()) return;
          refit_pending_ = false;
          refit_beside_anchor();
        });
      }
    }
  }
  // The base class gets every change event, including the state changes handled above.
  frm_base::changeEvent(event);
}
