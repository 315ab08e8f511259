// The preview's microphone button: besides its icon it shows the input level as a bar that fills
// the button from the left, green below 0.7 and amber from 0.7 up.
#pragma once

#include <QPushButton>

class mic_level_button : public QPushButton {
  Q_OBJECT

 public:
  explicit mic_level_button(QWidget *parent = nullptr);

  // Clamped to 0..1 (not-a-number counts as 0); repaints only when the value really changed.
  void set_level(float level);
  float level() const { return level_; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  float level_ = 0.0f;
};
