/*
 * Turns wheel events into glides of the vertical scroll bar, all driven by one reused animation
 * whose target is clamped to the bar's range.
 */
#include "smooth_scroll_area.h"

#include <algorithm>

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>

smooth_scroll_area::smooth_scroll_area(QWidget *parent) : QScrollArea(parent) {
  scroll_animation_ = new QPropertyAnimation(this);
  scroll_animation_->setTargetObject(verticalScrollBar());
  scroll_animation_->setPropertyName("value");
  scroll_animation_->setEasingCurve(QEasingCurve::OutCubic);
  scroll_animation_->setDuration(duration_);
}

void smooth_scroll_area::wheelEvent(QWheelEvent *event) {
  QScrollBar *bar = verticalScrollBar();
  // With nothing to scroll, the base class handles the event.
  if (!bar || bar->maximum() == bar->minimum()) {
    QScrollArea::wheelEvent(event);
    return;
  }
  int delta = event->pixelDelta().y();
  // Pixel deltas come first; ordinary mouse wheels often report just angles.
  if (delta == 0) delta = event->angleDelta().y();
  if (delta == 0) {
    QScrollArea::wheelEvent(event);
    return;
  }
  const bool running = scroll_animation_->state() == QAbstractAnimation::Running;
  // Steps do not add up: an event arriving at 60 of a glide from 0 to 120 aims at 180, not 240.
  const int start = running ? scroll_animation_->currentValue().toInt() : bar->value();
  // Only the direction counts: a trackpad's many small deltas each move one whole step.
  int target = delta > 0 ? start - step_ : start + step_;
  target = std::max(std::min(target, bar->maximum()), bar->minimum());
  scroll_animation_->stop();
  scroll_animation_->setStartValue(bar->value());
  scroll_animation_->setEndValue(target);
  scroll_animation_->start();
  event->accept();
}
