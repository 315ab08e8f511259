// The look the feature column's sections share: collapsible headers (a title, a spacer and a
// chevron laid into a 50-pixel push button), grey row labels, switches drawn as pictures, and the
// dark header button. Panels take these strings unchanged so every section looks the same.
#pragma once

#include <QString>

class QLabel;
class QPushButton;

namespace panel_style {

inline const QString expand_icon = QStringLiteral(":/resources/control/expand.png");
inline const QString collapse_icon = QStringLiteral(":/resources/control/collapse.png");
inline const QString switch_on_icon = QStringLiteral(":/resources/control/chk_on.png");
inline const QString switch_off_icon = QStringLiteral(":/resources/control/chk_off.png");

inline const QString section_title = QStringLiteral(" background: transparent; color: #FFFFFF; font-size: 14px;");
inline const QString row_label = QStringLiteral(" background: transparent; color: #a1a1a1; font-size: 13px;");

// A check box without text drawn as a 36 x 20 switch.
QString switch_check_box();

// The dark header button: background #1A1D23, hover #3A3D43, pressed #0E1013, disabled text #555555.
QString header_button();

// Lays `title`, an expanding spacer and a 20 x 20 chevron (closed) into `button` with the
// sections' margins; returns the chevron, owned by the button.
QLabel *add_section_header(QPushButton *button, QLabel *title);

// A label in a row taller than its text stays as high as its text, centred in the row, rather
// than stretching into an empty band above and below it.
void keep_to_text_height(QLabel *label);

// Shows the chevron of an open or a closed section.
void show_section_open(QLabel *chevron, bool open);

}  // namespace panel_style
