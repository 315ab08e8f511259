// A resource picture at a given size, as the windows put pictures on labels and buttons.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The picture at path scaled into size keeping its aspect ratio, smoothly; null when it does
// not load.
QPixmap scaled_picture(const QString &path, const QSize &size);
