/*
 * Gives a window its own title bar, its dragging and its placement, and leaves the native parts
 * (frameless style, resize edges, rounded corners, pixel conversion, native events) to the
 * platform adapter. The constructor sets just the font; the set-up steps run when init() is
 * called. Title bar parts are looked up by object name, and a window without one of them skips
 * that part, so the helpers must run after the child widgets exist. Mouse events of the title bar
 * arrive through eventFilter, which shares the drag state and the two title bar switches with the
 * setters.
 */
#include "frm_base.h"

#include <algorithm>

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include "platform/platform_adapter_i.h"
#include "scaled_picture.h"

namespace {

const QString min_icon = QStringLiteral(":/resources/titleBar/control_min.png");
const QString max_icon = QStringLiteral(":/resources/titleBar/control_max.png");
const QString normal_icon = QStringLiteral(":/resources/titleBar/control_normal.png");
const QString full_screen_icon = QStringLiteral(":/resources/titleBar/control_full_screen.png");
const QString no_full_icon = QStringLiteral(":/resources/titleBar/control_no_full.png");
const QString close_icon = QStringLiteral(":/resources/titleBar/control_close.png");

const QString title_button_style = QStringLiteral(
    "QPushButton { background: transparent; border: none; color: #C8CBD2;}"
    "QPushButton:hover { background-color: rgba(255,255,255,0.10); color: #FFFFFF;}");
// The hover radius matches the 8 px corner of the title bar, so the red fill does not stick out of
// the rounded window.
const QString close_button_style = QStringLiteral(
    "QPushButton { background: transparent; border: none; color: #C8CBD2;}"
    "QPushButton:hover { background-color: #C42B1C; color: #FFFFFF; border-top-right-radius: 8px; }");

// Icon size first, then the picture scaled to it; a picture that does not load leaves the icon.
void set_button_picture(QPushButton *button, const QString &path, int side) {
  const QSize size(side, side);
  button->setIconSize(size);
  const QPixmap picture = scaled_picture(path, size);
  if (!picture.isNull()) button->setIcon(QIcon(picture));
}

// The cast is unchecked, so the caller must have tested for a mouse event type first. Positions
// can be fractional on scaled screens and are rounded, 100.6 to 101, because move() takes whole
// pixels.
QPoint rounded_global_position(const QEvent *event) {
  return static_cast<const QMouseEvent *>(event)->globalPosition().toPoint();
}

}  // namespace

frm_base::frm_base(QWidget *parent) : QWidget(parent) {
  QFont smooth = font();
  smooth.setStyleStrategy(QFont::PreferAntialias);
  smooth.setHintingPreference(QFont::PreferFullHinting);
  setFont(smooth);
}

void frm_base::init() {
  init_window();
  init_ui();
  init_signals();
  init_data();
}

QRect frm_base::frame_rect() const { return frameGeometry(); }

// Modes 0 to 2 put the window left of the anchor (top, middle, bottom aligned), 3 above, 4 below,
// 5 to the right, 6 over its centre and 7 inside its top right corner; another value starts from
// the anchor's top left. The result is then pushed into the screen's available area.
void frm_base::place_relative(const QRect &anchor, int mode) {
  // The frame's size is used because move() places the frame's corner, not the client area's.
  const int w = frameSize().width();
  const int h = frameSize().height();
  const int x1 = anchor.left(), y1 = anchor.top(), x2 = anchor.right(), y2 = anchor.bottom();
  // The sum is taken in 64 bits so that two large coordinates cannot overflow an int before the
  // halving.
  const int cx = static_cast<int>((static_cast<qint64>(x1) + x2) / 2);
  const int cy = static_cast<int>((static_cast<qint64>(y1) + y2) / 2);
  int x = x1, y = y1;
  switch (mode) {
    case 0:
      x = x1 - w;
      y = y1;
      break;
    case 1:
      x = x1 - w;
      y = cy - h / 2;
      break;
    case 2:
      x = x1 - w;
      // QRect's bottom() is the last row inside, hence the + 1: with y2 = 149 and h = 30, y is 120
      // and the window's last row is 149 too.
      y = y2 - h + 1;
      break;
    case 3:
      x = cx - w / 2;
      y = y1 - h;
      break;
    case 4:
      x = cx - w / 2;
      y = y2 + 1;
      break;
    case 5:
      x = x2 + 1;
      y = cy - h / 2;
      break;
    case 6:
      x = cx - w / 2;
      y = cy - h / 2;
      break;
    case 7:
      x = x2 - w + 1;
      y = y1;
      break;
    default: break;
  }
  // The anchor's centre picks the screen, so the window stays on the anchor's screen even where
  // the computed position would fall on a neighbour.
  QScreen *screen = QGuiApplication::screenAt(QPoint(cx, cy));
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    x = std::max(x, area.left());
    y = std::max(y, area.top());
    // Right and bottom are applied last, so they win for a window larger than the area.
    if (x + w > area.right()) x = area.right() - w + 1;
    // With an area ending at row 1039, h = 300 and y = 800, the sum 1100 is too large and y
    // becomes 740, which fills rows 740 to 1039.
    if (y + h > area.bottom()) y = area.bottom() - h + 1;
  }
  move(x, y);
}

// Returns false and leaves the size alone when a side is below 1 or no screen is found.
bool frm_base::resize_logical(int w, int h) {
  if (w < 1 || h < 1) return false;
  QScreen *target = screen();
  if (!target) target = QGuiApplication::primaryScreen();
  if (!target) return false;
  platform::platform_adapter_i *adapter = platform::platform_adapter();
  resize(adapter->logical_to_device_pixels(w, target), adapter->logical_to_device_pixels(h, target));
  return true;
}

// Values below 1 give 0; without any screen there is no scale to apply and the value comes back
// unchanged.
int frm_base::device_to_logical_pixels(int value, QScreen *screen) {
  if (value < 1) return 0;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return value;
  return platform::platform_adapter()->device_to_logical_pixels(value, screen);
}

void frm_base::apply_frameless_style() { platform::platform_adapter()->apply_frameless_style(this); }

void frm_base::set_resize_edges(bool left, bool top, bool right, bool bottom) {
  platform::platform_adapter()->set_resize_edges(this, left, top, right, bottom);
}

// The filter is installed even when dragging is turned off, because it also handles the double
// click and swallows presses on the bar.
void frm_base::set_title_bar_draggable(bool on) {
  title_bar_draggable_ = on;
  // Installing twice keeps one filter: Qt moves an installed filter to the front.
  if (auto *bar = findChild<QWidget *>(QStringLiteral("customTitleBar"))) bar->installEventFilter(this);
}

// Takes effect through the filter that set_title_bar_draggable installs; without that call double
// clicks never get here.
void frm_base::set_double_click_maximize(bool on) { double_click_maximize_ = on; }

void frm_base::style_title_bar() {
  if (auto *bar = findChild<QWidget *>(QStringLiteral("customTitleBar"))) {
    bar->setStyleSheet(
        QStringLiteral("QWidget#customTitleBar { background-color: #1A1D23; border-top-left-radius: 8px; "
                       "border-top-right-radius: 8px; border: 1px solid #2A2D33; border-bottom: none;}"));
  }
  if (auto *label = findChild<QLabel *>(QStringLiteral("customTitleLabel"))) {
    label->setStyleSheet(QStringLiteral(" background: transparent; color: #FFFFFF; font-size: 14px;"));
  }
}

// The missing top border meets the title bar's missing bottom border, so the two read as one
// framed window.
void frm_base::style_client_area() {
  if (auto *area = findChild<QWidget *>(QStringLiteral("clientArea"))) {
    area->setStyleSheet(QStringLiteral(
        "QWidget#clientArea { background-color: #000000; border: 1px solid #2A2D33; border-top: none; "
        "border-bottom-left-radius: 8px; border-bottom-right-radius: 8px;}"
        "QStackedWidget#stackedWidget, QWidget#pageDevicesStettings { background: transparent; border: none;}"));
  }
}

void frm_base::sync_title_label() {
  if (auto *label = findChild<QLabel *>(QStringLiteral("customTitleLabel"))) label->setText(windowTitle());
}

void frm_base::init_min_button() {
  auto *button = findChild<QPushButton *>(QStringLiteral("btnMin"));
  if (!button) return;
  button->setStyleSheet(title_button_style);
  button->setText(QString());
  button->setToolTip(tr("最小化窗口"));
  set_button_picture(button, min_icon, 15);
  connect(button, &QPushButton::clicked, this, &QWidget::showMinimized);
}

// Call it once per button: each call adds another connection, and with two a single click would
// maximize and restore at once.
void frm_base::init_max_button() {
  auto *button = findChild<QPushButton *>(QStringLiteral("btnMax"));
  if (!button) return;
  const bool maximized = isMaximized();
  button->setStyleSheet(title_button_style);
  button->setText(QString());
  button->setToolTip(maximized ? tr("还原窗口") : tr("最大化窗口"));
  set_button_picture(button, maximized ? normal_icon : max_icon, maximized ? 12 : 14);
  // The button is also the signal's sender, so the captured pointer is valid whenever this runs.
  connect(button, &QPushButton::clicked, this, [this, button] {
    if (isMaximized()) {
      showNormal();
      set_button_picture(button, max_icon, 14);
      button->setToolTip(tr("最大化窗口"));
    } else {
      showMaximized();
      set_button_picture(button, normal_icon, 12);
      button->setToolTip(tr("还原窗口"));
    }
  });
}

void frm_base::init_fullscreen_button() {
  auto *button = findChild<QPushButton *>(QStringLiteral("btnFullscreen"));
  if (!button) return;
  const bool full = isFullScreen();
  button->setStyleSheet(title_button_style);
  button->setText(QString());
  button->setToolTip(full ? tr("退出全屏") : tr("全屏显示"));
  set_button_picture(button, full ? no_full_icon : full_screen_icon, full ? 12 : 16);
  connect(button, &QPushButton::clicked, this, [this, button] {
    // The state is read at the click, before it changes, so the picture and tooltip set below
    // offer the opposite action.
    if (isFullScreen()) {
      showNormal();
      set_button_picture(button, full_screen_icon, 16);
      button->setToolTip(tr("全屏显示"));
    } else {
      showFullScreen();
      set_button_picture(button, no_full_icon, 12);
      button->setToolTip(tr("退出全屏"));
    }
  });
}

void frm_base::init_close_button() {
  auto *button = findChild<QPushButton *>(QStringLiteral("btnClose"));
  if (!button) return;
  button->setStyleSheet(close_button_style);
  button->setText(QString());
  button->setToolTip(tr("关闭窗口"));
  set_button_picture(button, close_icon, 11);
  connect(button, &QPushButton::clicked, this, &QWidget::close);
}

// A maximized or full-screen window fills its screen and must not be moved by its title bar.
bool frm_base::drag_blocked() const { return !title_bar_draggable_ || isMaximized() || isFullScreen(); }

// Returning true ends the event here, so the title bar itself does not see it.
bool frm_base::eventFilter(QObject *watched, QEvent *event) {
  if (!watched->isWidgetType()) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      if (drag_blocked()) return true;
      if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton) return QObject::eventFilter(watched, event);
      // The grip point is kept relative to the frame: a press at (510, 310) on a window at (500,
      // 300) stores (10, 10), and a move to (600, 400) puts the window at (590, 390).
      drag_offset_ = rounded_global_position(event) - frameGeometry().topLeft();
      dragging_ = true;
      return true;
    }
    case QEvent::MouseMove:
      if (drag_blocked()) return true;
      // Moves without a left press on the bar before them are no drag and go on as usual.
      if (!dragging_) return QObject::eventFilter(watched, event);
      move(rounded_global_position(event) - drag_offset_);
      return true;
    case QEvent::MouseButtonRelease:
      if (title_bar_draggable_) dragging_ = false;
      return true;
    case QEvent::MouseButtonDblClick: {
      auto *button = findChild<QPushButton *>(QStringLiteral("btnMax"));
      if (double_click_maximize_ && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && button) {
        // Going through the button's click keeps its picture and tooltip in step with the window's
        // state.
        button->click();
      }
      return true;
    }
    default: return QObject::eventFilter(watched, event);
  }
}

void frm_base::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  platform::platform_adapter()->apply_rounded_corners(this);
}

// The adapter is asked first; when it handles the message, Qt's own handling is skipped and the
// adapter's result stands.
bool frm_base::nativeEvent(const QByteArray &event_type, void *message, qintptr *result) {
  if (platform::platform_adapter()->handle_native_event(this, event_type, message, result)) return true;
  return QWidget::nativeEvent(event_type, message, result);
}

// Keeps the drawn title equal to the window title whenever setWindowTitle changes it.
void frm_base::changeEvent(QEvent *event) {
  if (event->type() == QEvent::WindowTitleChange) sync_title_label();
  QWidget::changeEvent(event);
}
