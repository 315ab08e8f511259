// Checks over the layout of a window as it is drawn: no two visible widgets draw over each other
// (a label's text, not its whole rectangle, counts as what it draws), no label with text leaves
// an empty band, being more than twice as tall as its text needs, and texts read against what is
// behind them.
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

namespace panel_test {

// Two widgets that draw over each other by design, by object-name patterns (anchored
// regular expressions), in either order.
struct overlap_allowed_s {
  QString first, second;
};

// Visible in the window: shown, and with some of it inside every ancestor up to the window.
inline QRect rect_in_window(const QWidget *widget, QRect rect) {
  const QWidget *window = widget->window();
  QRect visible = QRect(widget->mapTo(window, rect.topLeft()), rect.size());
  for (const QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget())
    visible &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
  return visible;
}

// The text's own rectangle inside a plain-text label, as its alignment places it.
inline QRect label_text_rect(const QLabel *label) {
  const QRect contents =
      label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
  if (Qt::mightBeRichText(label->text())) {
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setHtml(label->text());
    document.setDocumentMargin(0);
    if (label->wordWrap()) document.setTextWidth(contents.width());
    const QSize size = document.size().toSize();
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(), size, contents);
  }
  // A label with a buddy draws its "&" as the mnemonic's underline.
  const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0) |
                    (label->buddy() ? Qt::TextShowMnemonic : 0);
  return QFontMetrics(label->font()).boundingRect(contents, flags, label->text());
}

// What a widget draws, in window coordinates; empty for widgets that only hold others. A text
// counts one pixel wider on each side: a text that touches a neighbour's edge runs into it.
inline QRect drawn_rect(const QWidget *widget) {
  if (const auto *label = qobject_cast<const QLabel *>(widget)) {
    if (!label->text().isEmpty()) return rect_in_window(label, label_text_rect(label).adjusted(-1, -1, 1, 1));
    const bool picture = !label->pixmap().isNull() || label->movie();
    return picture ? rect_in_window(label, label->contentsRect()) : QRect();
  }
  const bool draws = qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget) ||
                     qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSlider *>(widget) ||
                     qobject_cast<const QAbstractScrollArea *>(widget);
  return draws ? rect_in_window(widget, widget->rect()) : QRect();
}

inline bool matches(const QString &pattern, const QWidget *widget) {
  return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(widget->objectName()).hasMatch();
}

inline QString name_of(const QWidget *widget) {
  return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
}

// "window/a overlaps window/b (x,y w×h)" for each pair of visible widgets, neither inside the
// other, whose drawn rectangles share pixels, except the pairs allowed.
inline QStringList overlapping_widgets(const QWidget *window, const QList<overlap_allowed_s> &allowed = {}) {
  QList<QPair<const QWidget *, QRect>> drawn;
  for (const QWidget *widget : window->findChildren<const QWidget *>()) {
    if (!widget->isVisible() || widget->isWindow()) continue;
    const QRect rect = drawn_rect(widget);
    if (!rect.isEmpty()) drawn.append({widget, rect});
  }
  QStringList problems;
  for (int i = 0; i < drawn.size(); ++i) {
    for (int j = i + 1; j < drawn.size(); ++j) {
      const QWidget *a = drawn[i].first, *b = drawn[j].first;
      if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      const QRect shared = drawn[i].second & drawn[j].second;
      if (shared.isEmpty()) continue;
      bool by_design = false;
      for (const overlap_allowed_s &pair : allowed)
        by_design = by_design || (matches(pair.first, a) && matches(pair.second, b)) ||
                    (matches(pair.first, b) && matches(pair.second, a));
      if (by_design) continue;
      problems.append(QStringLiteral("%1/%2 overlaps %3 (%4,%5 %6x%7)")
                          .arg(window->objectName(), name_of(a), name_of(b))
                          .arg(shared.x())
                          .arg(shared.y())
                          .arg(shared.width())
                          .arg(shared.height()));
    }
  }
  return problems;
}

// "window/label: text (N px high, its text needs M px)" for each visible label with text that is
// more than twice as tall as its text at its width.
inline QStringList labels_with_empty_bands(const QWidget *window) {
  QStringList problems;
  for (const QLabel *label : window->findChildren<const QLabel *>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    const int needed = label_text_rect(label).height() + 2 * label->margin();
    if (needed > 0 && label->height() > 2 * needed)
      problems.append(QStringLiteral("%1/%2: %3 (%4 px high, its text needs %5 px)")
                          .arg(window->objectName(), name_of(label), label->text().left(40))
                          .arg(label->height())
                          .arg(needed));
  }
  return problems;
}

// Relative luminance of a colour (sRGB), as contrast ratios use it.
inline double luminance(QRgb rgb) {
  const auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// "window/widget: text (contrast N:1)" for each visible, enabled label or button whose text, as
// drawn, stands out from the colour behind it by less than `minimum` (WCAG's 4.5:1 for body
// text). The colour behind is the commonest one in the text's rectangle, the text's the one
// furthest from it.
inline QStringList texts_with_low_contrast(QWidget *window, double minimum = 4.5) {
  const QImage picture = window->grab().toImage();
  const qreal scale = picture.width() / qMax(1.0, qreal(window->width()));
  QStringList problems;
  for (const QWidget *widget : window->findChildren<const QWidget *>()) {
    if (!widget->isVisible() || !widget->isEnabled()) continue;
    QRect rect;
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
      text = label->text();
      if (!text.isEmpty()) rect = rect_in_window(label, label_text_rect(label));
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
      text = button->text();
      if (!text.isEmpty()) rect = rect_in_window(button, button->rect().adjusted(2, 2, -2, -2));
    }
    if (rect.isEmpty()) continue;
    const QRect pixels = QRect(rect.topLeft() * scale, rect.size() * scale) & picture.rect();
    QHash<QRgb, int> counts;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
      for (int x = pixels.left(); x <= pixels.right(); ++x) ++counts[picture.pixel(x, y) | 0xFF000000u];
    if (counts.isEmpty()) continue;
    QRgb behind = counts.constBegin().key();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
      if (it.value() > counts.value(behind)) behind = it.key();
    double ratio = 1.0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
      const double a = luminance(it.key()), b = luminance(behind);
      ratio = std::max(ratio, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
    }
    if (ratio < minimum)
      problems.append(QStringLiteral("%1/%2: %3 (contrast %4:1)")
                          .arg(window->objectName(), name_of(widget), text.left(40))
                          .arg(ratio, 0, 'f', 1));
  }
  return problems;
}

// "window/combo: pop-up list has N light rows" for each visible combo box whose pop-up list, once
// opened, shows rows of light pixels across it (a white frame around a dark list). `seen` gets
// each list's picture.
inline QStringList combo_popups_with_light_strips(QWidget *window,
                                                  const std::function<void(QComboBox *, const QImage &)> &seen = {}) {
  QStringList problems;
  for (QComboBox *combo : window->findChildren<QComboBox *>()) {
    if (!combo->isVisible() || !combo->isEnabled() || combo->count() == 0) continue;
    combo->showPopup();
    QCoreApplication::processEvents();
    const QImage picture = combo->view()->window()->grab().toImage();
    combo->hidePopup();
    if (seen) seen(combo, picture);
    int light_rows = 0;
    for (int y = 0; y < picture.height(); ++y) {
      int light = 0;
      for (int x = 0; x < picture.width(); ++x) light += luminance(picture.pixel(x, y)) > 0.6 ? 1 : 0;
      light_rows += light * 5 >= picture.width() * 4 ? 1 : 0;  // four fifths of the row; its ends are the frame's
    }
    if (light_rows > 0)
      problems.append(QStringLiteral("%1/%2: pop-up list has %3 light rows")
                          .arg(window->objectName(), name_of(combo))
                          .arg(light_rows));
  }
  return problems;
}

}  // namespace panel_test
