#include "focus_slider.h"

#include <QWheelEvent>

focus_slider::focus_slider(QWidget *parent) : QSlider(parent) { setFocusPolicy(Qt::StrongFocus); }

focus_slider::focus_slider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent) {
  setFocusPolicy(Qt::StrongFocus);
}

void focus_slider::wheelEvent(QWheelEvent *event) {
  if (hasFocus()) {
    QSlider::wheelEvent(event);
    return;
  }
  // Unaccepted, the event travels on to the parents: a wheel turn over a slider the user has
  // not picked scrolls the column rather than changing a camera value.
  event->ignore();
}
