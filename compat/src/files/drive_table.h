// The machine's drive letters as host folders: Z: is the host root, C: the system drive kept
// under the root, and every other letter a link in the drive table (<root>/drives/<LETTER>).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace compat {

struct mapped_drive {
  char letter;         // upper case
  std::string folder;  // host folder, absolute, without a trailing slash ("" for the host root)
};

// Host folder of a drive letter (either case), or nothing when the drive is not present.
// The system drive's folder is created when it does not exist yet.
std::optional<std::string> drive_folder(char letter);

// C: and the drives of the table, with their folders (not Z:, which is everything else).
std::vector<mapped_drive> mapped_drives();

// Resolves "." and ".." and repeated separators of a host path without touching the file
// system; ".." never climbs above the root of an absolute path.
std::string lexically_normal(const std::string &host_path);

}  // namespace compat
