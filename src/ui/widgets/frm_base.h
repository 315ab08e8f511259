// Base of every frameless top-level window: the four-step set-up, placement beside another
// window, DPI-aware sizing, dragging by the title bar, the title-bar buttons, and the hand-over
// of native events, resize edges and rounded corners to the platform adapter. It creates no
// widgets: the derived window's form supplies them under fixed object names (customTitleBar,
// customTitleLabel, btnMin, btnMax, btnFullscreen, btnClose, clientArea); an operation whose
// widget is missing does nothing.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

class QScreen;

class frm_base : public QWidget {
  Q_OBJECT

 public:
  explicit frm_base(QWidget *parent = nullptr);

  // Runs init_window, init_ui, init_signals, init_data in this order; a derived window calls it
  // once, at the end of its constructor.
  void init();

  // Moves the window next to, over or inside the anchor (modes 0..7, any other: the anchor's
  // top-left), then keeps it inside the available area of the screen under the anchor's centre.
  void place_relative(const QRect &anchor, int mode);
  QRect frame_rect() const;
  // Resizes to w × h in 96-DPI units converted for the window's screen; false for a size below 1
  // or when there is no screen at all.
  bool resize_logical(int w, int h);
  // Device pixels of the screen (null: the primary screen) in 96-DPI units; 0 below 1.
  static int device_to_logical_pixels(int value, QScreen *screen);

  void apply_frameless_style();
  void set_resize_edges(bool left, bool top, bool right, bool bottom);
  void set_title_bar_draggable(bool on);
  void set_double_click_maximize(bool on);
  void style_title_bar();
  void style_client_area();
  void sync_title_label();
  void init_min_button();
  void init_max_button();
  void init_fullscreen_button();
  void init_close_button();

 protected:
  virtual void init_ui() = 0;
  virtual void init_window() = 0;
  virtual void init_signals() = 0;
  virtual void init_data() = 0;

  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool nativeEvent(const QByteArray &event_type, void *message, qintptr *result) override;
  void changeEvent(QEvent *event) override;

 private:
  bool drag_blocked() const;

  QPoint drag_offset_;
  bool dragging_ = false;
  bool double_click_maximize_ = false;
  bool title_bar_draggable_ = false;
};
