// The folder "backgrounds" of the data folder, where the background panel keeps copies of the
// user's pictures. Only files inside it (judged by their canonical path, so neither "..", nor a
// link that leads out, nor a path written into the settings by hand reaches further) count as
// the user's pictures and may be deleted.
#pragma once

#include <QString>

namespace background_folder {

// The folder (created with its parents on every call), with '/' separators.
QString path();
// Whether a file exists at `file` and lies inside the folder.
bool holds(const QString &file);
// Deletes `file` when it lies inside the folder; anything else is left alone. The result is
// whether a file was deleted.
bool remove(const QString &file);

}  // namespace background_folder
