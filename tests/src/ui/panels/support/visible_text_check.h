// Checks over every visible text of a window: each character is in the font the widget draws
// it with (so none shows as a box), and a label's or button's text fits its contents rectangle.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

namespace panel_test {

inline QString visible_text_of(const QWidget *widget) {
  if (const auto *label = qobject_cast<const QLabel *>(widget)) return label->text();
  if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) return button->text();
  if (const auto *combo = qobject_cast<const QComboBox *>(widget)) return combo->currentText();
  if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) return edit->text();
  return {};
}

// "objectName: text" for each visible widget under `root` (root included) whose text has a
// character that its font lacks.
inline QStringList texts_with_missing_glyphs(const QWidget *root) {
  QStringList problems;
  QList<const QWidget *> widgets{root};
  for (const QWidget *child : root->findChildren<const QWidget *>()) widgets.append(child);
  for (const QWidget *widget : widgets) {
    if (!widget->isVisible()) continue;
    const QString text = visible_text_of(widget);
    if (text.isEmpty() || Qt::mightBeRichText(text)) continue;
    const QFontMetrics metrics(widget->font());
    for (const char32_t character : text.toUcs4()) {
      if (character > U' ' && !metrics.inFontUcs4(character)) {
        problems.append(widget->objectName() + QStringLiteral(": ") + text);
        break;
      }
    }
  }
  return problems;
}

// "objectName: text (needs N px, has M px)" for each visible single-line label or button under
// `root` whose text is wider than its contents rectangle. Labels that wrap are skipped.
inline QStringList texts_that_do_not_fit(const QWidget *root) {
  QStringList problems;
  for (const QWidget *widget : root->findChildren<const QWidget *>()) {
    if (!widget->isVisible()) continue;
    int available = 0;
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
      if (label->wordWrap() || Qt::mightBeRichText(label->text())) continue;
      text = label->text();
      available = label->contentsRect().width() - 2 * label->margin() - label->indent() * (label->indent() > 0);
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
      text = button->text();
      available = button->contentsRect().width() - (button->icon().isNull() ? 0 : button->iconSize().width());
    }
    text.remove(QLatin1Char('&'));
    if (text.isEmpty()) continue;
    const int needed = QFontMetrics(widget->font()).horizontalAdvance(text);
    if (needed > available)
      problems.append(
          QStringLiteral("%1: %2 (needs %3 px, has %4 px)").arg(widget->objectName(), text).arg(needed).arg(available));
  }
  return problems;
}

}  // namespace panel_test
