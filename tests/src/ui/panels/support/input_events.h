// Input as the window system would deliver it, and pictures of widgets for a person to look at.
#pragma once

#include <QApplication>
#include <QDir>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace panel_test {

// One wheel turn of `notches` detents over the middle of `target`. The event is marked as the
// window system's own, so an unaccepted event travels on to the parents as a real one does.
// Returns whether some widget accepted it.
inline bool turn_wheel(QWidget *target, int notches) {
  const QPointF local = QRectF(target->rect()).center();
  QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&event);
  qApp->notify(target, &event);
  return event.isAccepted();
}

// Saves the widget as it is drawn now to <artifacts>/<name>.png; returns the file's path.
inline QString save_picture(QWidget *widget, const QString &name) {
  const QString folder = QStringLiteral(UI_TEST_ARTIFACTS);
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  widget->grab().save(path);
  return path;
}

}  // namespace panel_test
