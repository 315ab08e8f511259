// A picture of a panel as the feature column shows it: at the column's width and the panel's own
// height, on the column's dark background (the panels leave their background to the column).
#pragma once

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QWidget>

namespace panel_test {

// Saves the panel to <artifacts>/<name>.png; false when the file cannot be written.
inline bool save_panel_picture(QWidget *panel, const QString &name, int column_width = 360) {
  panel->resize(column_width, panel->sizeHint().height());
  QApplication::processEvents();
  QImage picture(panel->size(), QImage::Format_ARGB32);
  picture.fill(QColor(0x14, 0x16, 0x1A));
  panel->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  QDir().mkpath(QStringLiteral(UI_TEST_ARTIFACTS));
  return picture.save(QStringLiteral(UI_TEST_ARTIFACTS "/%1.png").arg(name));
}

}  // namespace panel_test
