/*
 * Turns mouse input on a round pad into click, long-press and release signals, and paints the pad
 * to match. Presses and moves store the pointer in lastPos and its sector in currentPosition; the
 * timers, the signals and the painting work from these two. A press starts delayTimer, whose
 * timeout marks a long press and starts repeatTimer, and finishPress ends both on release or when
 * the widget is disabled. The mouse stays grabbed for the whole press, so each press has to pass
 * through finishPress or the destructor to give it back.
 */
#include "gauge_cloud.h"

#include <QConicalGradient>
#include <QCursor>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QtDebug>

#include <cmath>

namespace {

// Painting happens in a 200 x 200 design space centred on the origin, y downwards.
constexpr double design_side = 200.0;

const QString icon_family = QStringLiteral("FontAwesome");

// Squared distance of two integer points, exact.
qint64 squared_distance(const QPoint &a, const QPoint &b) {
  // The 64-bit type matters to callers that scale the result: at 4000 pixels, 400 times the square
  // is 6.4 billion, too large for an int.
  const qint64 dx = a.x() - b.x();
  const qint64 dy = a.y() - b.y();
  return dx * dx + dy * dy;
}

void fillDisc(QPainter &painter, double radius, const QBrush &brush) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(brush);
  painter.drawEllipse(QPointF(0, 0), radius, radius);
}

QConicalGradient ringGradient(const QColor &first, const QColor &second, const QColor &third) {
  // The sweep starts at 100 degrees around the origin. The first colour stands at both 0.0 and
  // 1.0, so the ring closes without a visible seam.
  QConicalGradient gradient(0, 0, 100);
  gradient.setColorAt(0.0, first);
  gradient.setColorAt(0.4, second);
  gradient.setColorAt(0.7, third);
  gradient.setColorAt(1.0, first);
  return gradient;
}

}  // namespace

GaugeCloud::GaugeCloud(QWidget *parent) : QWidget(parent) {
  // This order has to follow the position codes, because positionName uses the code as the index.
  positionNames << QStringLiteral("底部") << QStringLiteral("左侧") << QStringLiteral("顶部") << QStringLiteral("右侧")
                << QStringLiteral("中间");

  repeatTimer = new QTimer(this);
  repeatTimer->setInterval(autoRepeatInterval);
  connect(repeatTimer, &QTimer::timeout, this, &GaugeCloud::checkPressed);

  delayTimer = new QTimer(this);
  // Single shot, since the delay marks the start of a long press once; the repeats belong to
  // repeatTimer.
  delayTimer->setSingleShot(true);
  delayTimer->setInterval(autoRepeatDelay);
  connect(delayTimer, &QTimer::timeout, this, &GaugeCloud::onClickTimeout);

  loadIconFont();
  setFont(iconFont);
  // Without tracking, moves arrive only while a button is down and the mark under a hovering
  // pointer would not change colour.
  setMouseTracking(true);
}

GaugeCloud::~GaugeCloud() {
  // Covers destruction in the middle of a press, when finishPress has not run and the grab is
  // still held.
  if (isPressed && isGrabbed) releaseMouse();
}

void GaugeCloud::loadIconFont() {
  // The pad draws its marks as shapes, so the icon font is a nicety: without it only a debug
  // line is written.
  if (!QFontDatabase::families().contains(icon_family)) {
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/font/fontawesome-webfont.ttf"));
    if (id < 0 || QFontDatabase::applicationFontFamilies(id).isEmpty()) qDebug("load fontawesome-webfont.ttf error");
  }
  // The families are asked again because the load above may just have added the font. If it did
  // not, iconFont stays a default font and the constructor applies that.
  if (QFontDatabase::families().contains(icon_family)) {
    iconFont = QFont(icon_family);
    iconFont.setHintingPreference(QFont::PreferNoHinting);
  }
}

QSize GaugeCloud::sizeHint() const { return QSize(200, 200); }

QSize GaugeCloud::minimumSizeHint() const { return QSize(50, 50); }

// The pad is the largest circle that fits, so a 300 x 200 widget has a side of 200 and unused
// strips left and right.
int GaugeCloud::side() const { return qMin(width(), height()); }

QPoint GaugeCloud::hitCenter() const { return QPoint((width() - 1) / 2, (height() - 1) / 2); }

// Within 0.15 x side of the centre, the rim included; compared in integers so that the
// boundary pixels are decided exactly.
bool GaugeCloud::inCenterDisc(const QPoint &point) const {
  // This is distance <= 3/20 of the side, squared and multiplied out. With a side of 200, a point
  // 30 pixels from the centre is inside and one at 31 is not, which matches the painted disc of
  // radius 30.
  const qint64 s = side();
  return 400 * squared_distance(point, hitCenter()) <= 9 * s * s;
}

int GaugeCloud::positionAt(const QPoint &point) const {
  // The centre is tested first because the sector rule below would also claim its points. With a
  // side of 200, an offset of (60, -40) is past the disc, within 100 of the centre and wider than
  // high, so it gives right.
  if (inCenterDisc(point)) return position_center;
  const qint64 s = side();
  if (4 * squared_distance(point, hitCenter()) > s * s) return position_none;
  const int dx = point.x() - hitCenter().x();
  const int dy = point.y() - hitCenter().y();
  // The ring is cut along the diagonals; a point on a diagonal belongs to top or bottom.
  if (std::abs(dx) > std::abs(dy)) return dx > 0 ? position_right : position_left;
  return dy > 0 ? position_bottom : position_top;
}

QString GaugeCloud::positionName(int position) const {
  // The range check lets callers pass position_none, which yields an empty text instead of an
  // invalid list access.
  return position >= 0 && position < positionNames.size() ? positionNames.at(position) : QString();
}

void GaugeCloud::setColor(QColor &member, const QColor &color) {
  // An equal colour returns early, so repeated assignments cost no repaint.
  if (member == color) return;
  member = color;
  update();
}

void GaugeCloud::setBgColor(const QColor &color) { setColor(bgColor, color); }
void GaugeCloud::setBaseColor(const QColor &color) { setColor(baseColor, color); }
void GaugeCloud::setArcColor(const QColor &color) { setColor(arcColor, color); }
void GaugeCloud::setBorderColor(const QColor &color) { setColor(borderColor, color); }
void GaugeCloud::setTextColor(const QColor &color) { setColor(textColor, color); }
void GaugeCloud::setEnterColor(const QColor &color) { setColor(enterColor, color); }
void GaugeCloud::setPressColor(const QColor &color) { setColor(pressColor, color); }

void GaugeCloud::setIconText(const QString &text) {
  if (iconText == text) return;
  iconText = text;
  update();
}

void GaugeCloud::setCenterText(const QString &text) {
  if (centerText == text) return;
  centerText = text;
  update();
}

void GaugeCloud::setCloudStyle(const CloudStyle &style) {
  // The preset is loaded only when the style changes. Black overwrites all seven colours, so
  // individual colours have to be set after the style to survive.
  if (cloudStyle == style) return;
  cloudStyle = style;
  switch (style) {
    case CloudStyle_Black:
      baseColor = QColor(63, 67, 76);
      bgColor = QColor(25, 31, 37);
      arcColor = QColor(41, 45, 54);
      borderColor = QColor(34, 163, 169);
      textColor = QColor(210, 210, 210);
      enterColor = QColor(14, 153, 160);
      pressColor = QColor(255, 255, 255);
      break;
    case CloudStyle_White:
      // This look and the two below paint their background with fixed colours, so only the mark
      // colours are loaded. enterColor keeps whatever it held before.
      textColor = QColor(150, 150, 150);
      pressColor = QColor(50, 50, 50);
      break;
    case CloudStyle_Blue:
      textColor = QColor(75, 165, 221);
      pressColor = QColor(67, 193, 251);
      break;
    case CloudStyle_Purple:
      textColor = QColor(146, 144, 198);
      pressColor = QColor(160, 160, 198);
      break;
    // Custom loads nothing and goes on with the current colours.
    default: break;
  }
  update();
}

void GaugeCloud::setAutoRepeat(bool on) {
  if (autoRepeat == on) return;
  // The flag is read at the press and again when the delay runs out. Switched off between the two,
  // the long press is signalled once and does not repeat.
  autoRepeat = on;
}

void GaugeCloud::setAutoRepeatDelay(int ms) {
  if (autoRepeatDelay == ms) return;
  autoRepeatDelay = ms;
  delayTimer->setInterval(ms);
}

void GaugeCloud::setAutoRepeatInterval(int ms) {
  if (autoRepeatInterval == ms) return;
  autoRepeatInterval = ms;
  repeatTimer->setInterval(ms);
}

void GaugeCloud::onClickTimeout() {
  // Off the pad no long press begins, so isLongPress stays false and the release is still judged
  // as a click.
  if (!isPressed || currentPosition < 0 || currentPosition > position_center) return;
  isLongPress = true;
  emit mousePressed(currentPosition, positionName(currentPosition));
  // Started after the signal: if a handler disables the pad and so ends the press, checkPressed
  // finds isPressed false at the first tick and stops the timer.
  if (autoRepeat) repeatTimer->start();
}

void GaugeCloud::checkPressed() {
  // The position is read at every tick: dragging while holding turns the following repeats.
  if (isPressed && currentPosition >= 0 && currentPosition <= position_center) {
    emit mousePressed(currentPosition, positionName(currentPosition));
  } else {
    repeatTimer->stop();
  }
}

void GaugeCloud::mousePressEvent(QMouseEvent *event) {
  if (!isEnabled()) return;
  isPressed = true;
  isLongPress = false;
  lastPos = event->position().toPoint();
  currentPosition = positionAt(lastPos);
  isGrabbed = true;
  // With the grab, moves and the release reach the pad even when the pointer is outside it.
  grabMouse();
  // A press in a corner starts no delay, so it cannot become a long press even if the pointer is
  // then dragged onto a button. With autoRepeat off no press becomes long, and a release on a
  // button is a click however late it comes.
  if (autoRepeat && currentPosition != position_none) delayTimer->start();
  update();
}

void GaugeCloud::mouseMoveEvent(QMouseEvent *event) {
  lastPos = event->position().toPoint();
  currentPosition = positionAt(lastPos);
  // Only a held pointer is confined; a hovering one may leave freely.
  if (isPressed && isGrabbed) clampCursor();
  update();
}

void GaugeCloud::clampCursor() {
  const QPoint centre = hitCenter();
  const double dx = lastPos.x() - centre.x();
  const double dy = lastPos.y() - centre.y();
  const double distance = std::hypot(dx, dy);
  const double radius = side() / 2.0;
  // Past this test the distance is greater than zero, so the division below is defined. With a
  // side of 200 and the pointer 150 pixels to the right, the scale is 99 / 150 and the pointer
  // returns to 99 pixels.
  if (distance <= radius) return;
  // Back onto the circle one pixel inside the rim, so the held button stays on the pad.
  const double scale = (radius - 1) / distance;
  const QPoint held(static_cast<int>(std::round(centre.x() + dx * scale)),
                    static_cast<int>(std::round(centre.y() + dy * scale)));
  QCursor::setPos(mapToGlobal(held));
  // The stored position follows the moved cursor at once, so a release before the next move is
  // judged on the pad.
  lastPos = held;
  currentPosition = positionAt(held);
}

void GaugeCloud::mouseReleaseEvent(QMouseEvent *) {
  if (!isEnabled()) return;
  finishPress();
}

// The end of a press, judged at the last press or move position (not at the release's own).
void GaugeCloud::finishPress() {
  // The timers stop before any signal goes out, so no repeat can follow mouseReleased even if a
  // handler runs an event loop.
  delayTimer->stop();
  repeatTimer->stop();
  // Saved before the reset, because it decides whether this press counts as a click; a long press
  // has already been reported through mousePressed.
  const bool wasLongPress = isLongPress;
  isLongPress = false;
  isPressed = false;
  if (!wasLongPress) {
    const int clicked = positionAt(lastPos);
    if (clicked != position_none) emit mouseClicked(clicked, positionName(clicked));
  }
  if (isGrabbed) {
    releaseMouse();
    isGrabbed = false;
  }
  const int released = positionAt(lastPos);
  currentPosition = released;
  // Sent after a click and after a long press alike, and also off the pad, with -1 and an empty
  // text. Receivers can rely on it to stop what mousePressed started.
  emit mouseReleased(released, positionName(released));
  currentPosition = position_none;
  update();
}

void GaugeCloud::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // A disabled widget gets no release: a press held while the pad is disabled would otherwise
  // keep its grab and its repeats, and the move it started would never be told to stop.
  if (event->type() == QEvent::EnabledChange && !isEnabled() && isPressed) {
    delayTimer->stop();
    repeatTimer->stop();
    isLongPress = true;  // the press is abandoned, not clicked
    finishPress();
  }
}

void GaugeCloud::leaveEvent(QEvent *) { update(); }

void GaugeCloud::paintEvent(QPaintEvent *) {
  // Worked out at paint time from the stored position, so it follows a change of size as well as a
  // move.
  inCenter = inCenterDisc(lastPos);

  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  // Translating before scaling keeps the shift in widget pixels. A 100 x 100 widget then gets its
  // origin at (50, 50) and a scale of 0.5.
  painter.translate(width() / 2, height() / 2);
  const double scale = side() / design_side;
  painter.scale(scale, scale);

  drawBackground(painter);
  drawDirections(painter);

  if (!isEnabled()) {
    // The veil is given in widget pixels, so the design-space transform has to go first.
    painter.resetTransform();
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect(), QColor(0, 0, 0, 140));
  }
}

void GaugeCloud::drawBackground(QPainter &painter) {
  switch (cloudStyle) {
    case CloudStyle_Black:
    case CloudStyle_Custom:
      // Discs are painted from the largest to the smallest, each leaving a rim of the one before.
      // Here the pen of width 10 at radius 91 covers 86 to 96, and borderColor remains visible
      // between 30 and 33.
      fillDisc(painter, 99, bgColor);
      painter.setPen(QPen(arcColor, 10));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(QPointF(0, 0), 91, 91);
      fillDisc(painter, 83, baseColor);
      fillDisc(painter, 40, arcColor);
      fillDisc(painter, 33, borderColor);
      fillDisc(painter, 30, inCenter ? bgColor : baseColor);
      break;
    case CloudStyle_White:
      fillDisc(painter, 99, QColor(249, 249, 249));
      fillDisc(painter, 90, ringGradient(QColor(34, 163, 169), QColor(240, 201, 136), QColor(211, 77, 37)));
      fillDisc(painter, 83, QColor(245, 245, 245));
      fillDisc(painter, 33, QColor(208, 208, 208));
      fillDisc(painter, 32, QColor(208, 208, 208));
      fillDisc(painter, 30, inCenter ? QColor(255, 255, 255) : QColor(245, 245, 245));
      break;
    case CloudStyle_Blue:
      fillDisc(painter, 99, ringGradient(QColor(79, 163, 219), QColor(227, 183, 106), QColor(217, 178, 109)));
      fillDisc(painter, 91, QColor(31, 66, 98));
      fillDisc(painter, 33, QColor(23, 54, 81));
      fillDisc(painter, 30, QColor(150, 150, 150));
      fillDisc(painter, 30, inCenter ? QColor(35, 82, 133) : QColor(34, 73, 115));
      break;
    case CloudStyle_Purple:
      fillDisc(painter, 99, ringGradient(QColor(87, 87, 155), QColor(129, 82, 130), QColor(54, 89, 166)));
      fillDisc(painter, 91, QColor(55, 55, 92));
      fillDisc(painter, 33, QColor(49, 48, 82));
      fillDisc(painter, 30, QColor(82, 78, 131));
      fillDisc(painter, 30, inCenter ? QColor(85, 81, 137) : QColor(62, 59, 103));
      break;
    default: break;  // an unknown style draws the marks alone
  }
}

void GaugeCloud::drawDirections(QPainter &painter) {
  // Saves the transform that the quarter turns below change.
  painter.save();
  const auto markColor = [this](int position) {
    if (position != currentPosition) return textColor;
    return isPressed ? pressColor : enterColor;
  };

  const QColor centre = markColor(position_center);
  painter.setPen(QPen(centre, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(0, 0), 8, 8);
  painter.setPen(Qt::NoPen);
  painter.setBrush(centre);
  // The four ticks run from 5 to 15 units out, across the circle of radius 8, and give the centre
  // mark its crosshair look.
  painter.drawRect(QRectF(-1, -15, 3, 10));
  painter.drawRect(QRectF(-1, 5, 3, 10));
  painter.drawRect(QRectF(-15, -1, 10, 3));
  painter.drawRect(QRectF(5, -1, 10, 3));
  painter.drawEllipse(QPointF(0, 0), 3, 3);

  // The arrow is drawn pointing down, then the painter turns a quarter clockwise for the next:
  // bottom, left, top, right.
  const QPointF arrow[3] = {QPointF(0, 72), QPointF(-12, 52), QPointF(12, 52)};
  for (int position = position_bottom; position <= position_right; ++position) {
    painter.setBrush(markColor(position));
    painter.drawPolygon(arrow, 3, Qt::OddEvenFill);
    // The loop depends on the codes running bottom, left, top, right: a quarter turn takes the tip
    // from (0, 72) to (-72, 0), which is the left arrow.
    painter.rotate(90);
  }
  painter.restore();
}
