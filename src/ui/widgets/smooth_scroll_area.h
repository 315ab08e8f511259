// A scroll area whose wheel scrolling glides: every wheel event moves the vertical scroll bar
// one fixed step with an easing animation, restarting from wherever the last one had got to.
#pragma once

#include <QScrollArea>

class QPropertyAnimation;

class smooth_scroll_area : public QScrollArea {
  Q_OBJECT

 public:
  explicit smooth_scroll_area(QWidget *parent = nullptr);

 protected:
  void wheelEvent(QWheelEvent *event) override;

 private:
  QPropertyAnimation *scroll_animation_ = nullptr;
  int duration_ = 300;  // ms
  int step_ = 120;      // scroll-bar units per wheel event
};
