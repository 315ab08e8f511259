/*
 * Paints the button in layers: the style's panel, then the level bar, then the icon and text, so
 * that the bar never hides the label. set_level stores the value and requests the repaint that
 * paintEvent turns into a bar.
 */
#include "mic_level_button.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace {
const QColor quiet_colour(QStringLiteral("#35C759"));
const QColor loud_colour(QStringLiteral("#E6A23C"));
constexpr float loud_from = 0.7f;
}  // namespace

mic_level_button::mic_level_button(QWidget *parent) : QPushButton(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void mic_level_button::set_level(float level) {
  // Written so that a NaN, which fails every comparison, ends as 0.
  float clamped = 0.0f;
  if (level > 1.0f)
    clamped = 1.0f;
  else if (level > 0.0f)
    clamped = level;
  if (qFuzzyCompare(clamped, level_)) return;
  level_ = clamped;
  update();
}

void mic_level_button::paintEvent(QPaintEvent *) {
  QStyleOptionButton option;
  initStyleOption(&option);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);

  const int w = width();
  const int h = height();
  painter.save();
  QPainterPath clip;
  // The one-pixel inset leaves the panel's edge visible, and the clip rounds the bar's corners.
  clip.addRoundedRect(QRectF(1.0, 1.0, w - 2, h - 2), 4, 4, Qt::AbsoluteSize);
  painter.setClipPath(clip);
  painter.setPen(Qt::NoPen);
  painter.setBrush(level_ < loud_from ? quiet_colour : loud_colour);
  // The bar's share of the inner width: at width 102 and level 0.5 it is 50 pixels.
  const int bar_width = static_cast<int>(std::lround(static_cast<float>(w - 2) * level_));
  painter.drawRect(1, 1, bar_width, h - 2);
  painter.restore();

  QStyleOptionButton label(option);
  label.rect = QRect(1, 1, w - 2, h - 2);
  style()->drawControl(QStyle::CE_PushButtonLabel, &label, &painter, this);
}
