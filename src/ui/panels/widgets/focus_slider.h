// The slider of the feature column's slider rows. It takes keyboard focus on a click or Tab and
// turns the mouse wheel into value steps only while it has focus; an unfocused slider leaves the
// wheel event unaccepted so that it scrolls the column around it instead of changing a value.
#pragma once

#include <QSlider>

class focus_slider : public QSlider {
  Q_OBJECT

 public:
  explicit focus_slider(QWidget *parent = nullptr);
  explicit focus_slider(Qt::Orientation orientation, QWidget *parent = nullptr);

 protected:
  void wheelEvent(QWheelEvent *event) override;
};
