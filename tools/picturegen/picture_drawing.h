// Drawing helpers shared by the picture groups: a transparent canvas whose design grid is scaled
// to the picture's pixel size, and a pen with round ends for line glyphs.
#pragma once

#include <functional>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>

using draw_fn = std::function<void(QPainter &)>;

// A width × height picture on a design grid of design_width × design_height units.
QImage draw_scaled(int width, int height, qreal design_width, qreal design_height, const draw_fn &fn);

// A square picture on a 100 × 100 design grid.
inline QImage draw(int side, const draw_fn &fn) { return draw_scaled(side, side, 100, 100, fn); }

QPen stroke(const QColor &colour, qreal width);
