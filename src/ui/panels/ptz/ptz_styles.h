// Style sheets of the PTZ section's code-built parts.
#pragma once

#include <QString>

namespace ptz_styles {

// The section's own header: dark, borderless.
inline const QString header = QStringLiteral(
    "QPushButton { background-color: #1A1D23; border: none; color: #FFFFFF; font-size: 13px; border-radius: 4px; }"
    "QPushButton:hover { background-color: #3A3D43; }"
    "QPushButton:pressed { background-color: #0E1013; }"
    "QPushButton:disabled { color: #555555; }");

// The settings and preset headers: the same colours with a black line underneath.
inline const QString sub_header = QStringLiteral(
    "QPushButton { background-color: #1A1D23; color: #FFFFFF; font-size: 13px; border-radius: 4px; "
    "border-bottom: 1px solid black; }"
    "QPushButton:hover { background-color: #3A3D43; }"
    "QPushButton:pressed { background-color: #0E1013; }"
    "QPushButton:disabled { color: #555555; }");

// The transparent background lets the hover and pressed colours of a header behind the label show
// through.
inline const QString sub_header_label = QStringLiteral(" background: transparent; color: #a1a1a1; font-size: 13px;");

// The handle is 14px high on a 4px groove. The margin of -5px lets it stand out above and below, 5
// + 4 + 5 = 14, and the radius of 7px makes it a circle; these sizes have to change together.
inline const QString zoom_slider = QStringLiteral(
    "QSlider::groove:horizontal { height: 4px; background: #1A1A1A; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #dc2626; border-radius: 2px; }"
    "QSlider::add-page:horizontal { background: #1A1A1A; border-radius: 2px; }"
    "QSlider::handle:horizontal { width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; "
    "background: #FFFFFF; }");

// Slow, medium and fast form one segmented control.
inline const QString speed_common = QStringLiteral(
    "QPushButton { background-color: #2A2D33; color: #C8CBD2; font-size: 13px; border: none; %1 }"
    "QPushButton:checked { background-color: #dc2626; color: #FFFFFF; }"
    "QPushButton:hover:!checked { background-color: #3A3D43; }");
// Fills the %1 of speed_common, which must stay defined above because these strings are built in
// order of definition. The left corners are rounded and the right border separates it from medium.
inline const QString speed_slow = speed_common.arg(
    QStringLiteral("border-right: 1px solid #3A3D43; border-top-left-radius: 4px; border-bottom-left-radius: 4px;"));
// The middle segment has square corners so that it joins both neighbours without a gap.
inline const QString speed_medium = speed_common.arg(QStringLiteral("border-right: 1px solid #3A3D43;"));
// The last segment needs no right border, as medium already draws the line between them.
inline const QString speed_fast =
    speed_common.arg(QStringLiteral("border-top-right-radius: 4px; border-bottom-right-radius: 4px;"));

// Used for the preset buttons and the add button alike, so the grid looks uniform.
inline const QString preset_button = QStringLiteral(
    "QPushButton { background: transparent; border: 1px solid #3a3a3a; color: #c8c8c8; font-size: 13px; "
    "padding: 4px 10px; border-radius: 4px; }"
    "QPushButton:hover, QPushButton:checked { background-color: #dc2626; border-color: #dc2626; color: #FFFFFF; }");

// The rounded corners rely on show_preset_menu making the menu window frameless and translucent.
inline const QString preset_menu = QStringLiteral(
    "QMenu { background-color: #2A2D33; border: 1px solid #3A3D43; border-radius: 4px; padding: 4px; }"
    "QMenu::item { color: #FFFFFF; padding: 6px 20px; border-radius: 4px; }"
    "QMenu::item:selected { background-color: #3A3D43; }");

}  // namespace ptz_styles
