// The drive table: which host folder each drive letter shows. The table is a folder of symbolic
// links under the root, so every process of the machine sees a change at once and a link is
// replaced in one step (rename) while others read it.
#include "files/drive_table.h"

#include "internal.h"

#include <compat/drives.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace {

// toupper takes only unsigned char values or EOF, hence the cast before a negative char can reach
// it.
char upper(char letter) { return static_cast<char>(toupper(static_cast<unsigned char>(letter))); }

// Letters that the table may map; C: and Z: are fixed.
bool table_letter(char letter) { return letter >= 'A' && letter <= 'Y' && letter != 'C'; }

std::string table_folder() { return std::string(compat_root()) + "/drives"; }

// Reads the link itself and does not check that its folder still exists. A missing link or a
// relative target counts as no drive, and a target of "/" becomes "", the form used for the host
// root.
std::optional<std::string> table_target(char letter) {
  std::string link = table_folder() + "/" + letter;
  char target[PATH_MAX];
  // readlink writes no terminator, so the string below is built from the returned length.
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return std::nullopt;
  std::string folder(target, static_cast<size_t>(n));
  if (folder.empty() || folder[0] != '/') return std::nullopt;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

bool is_directory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace compat {

std::optional<std::string> drive_folder(char letter) {
  letter = upper(letter);
  // The empty string is a real answer here (the host root); callers must tell it from nullopt,
  // which means no such drive.
  if (letter == 'Z') return std::string();
  if (letter == 'C') {
    std::string folder = std::string(compat_root()) + "/drive_c";
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return std::nullopt;
    return folder;
  }
  if (!table_letter(letter)) return std::nullopt;
  return table_target(letter);
}

std::vector<mapped_drive> mapped_drives() {
  std::vector<mapped_drive> drives;
  drives.push_back({'C', std::string(compat_root()) + "/drive_c"});
  DIR *table = opendir(table_folder().c_str());
  if (!table) return drives;
  while (dirent *entry = readdir(table)) {
    char letter = entry->d_name[0];
    // Takes one-letter names only, which skips "..", and the staged links of compat_add_drive; "."
    // fails the letter test.
    if (entry->d_name[1] != '\0' || !table_letter(letter)) continue;
    if (auto folder = table_target(letter)) drives.push_back({letter, *folder});
  }
  closedir(table);
  return drives;
}

}  // namespace compat

extern "C" int compat_add_drive(char letter, const char *host_folder) {
  letter = upper(letter);
  if (!table_letter(letter) || !host_folder || !*host_folder) return 0;
  char resolved[PATH_MAX];
  // The link must hold an absolute path, since table_target refuses others and a relative one
  // would be read from the table's folder.
  if (!realpath(host_folder, resolved) || !is_directory(resolved)) return 0;
  std::string folder = table_folder();
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return 0;
  std::string link = folder + "/" + letter;
  // Staged in the same folder so that rename can replace the live link in one step. The process id
  // keeps two processes apart: D in process 1234 is staged as ".D.1234".
  std::string staged = folder + "/." + letter + "." + std::to_string(getpid());
  // A link left over under this name would make symlink fail with EEXIST.
  unlink(staged.c_str());
  if (symlink(resolved, staged.c_str()) != 0) return 0;
  if (rename(staged.c_str(), link.c_str()) != 0) {
    unlink(staged.c_str());
    return 0;
  }
  return 1;
}

extern "C" int compat_remove_drive(char letter) {
  letter = upper(letter);
  if (!table_letter(letter)) return 0;
  std::string link = table_folder() + "/" + letter;
  return unlink(link.c_str()) == 0 ? 1 : 0;
}

extern "C" DWORD compat_present_drives(void) {
  DWORD mask = 0;
  // Bit 0 is A, so C sets 0x4 and D sets 0x8; with Z (bit 25) the result is 0x200000C.
  for (const compat::mapped_drive &drive : compat::mapped_drives()) mask |= 1u << (drive.letter - 'A');
  return mask | 1u << ('Z' - 'A');
}
