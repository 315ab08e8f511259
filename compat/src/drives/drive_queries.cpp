// The drive-letter queries over the drive table: which letters are present and what kind of drive
// each is. C: is the system drive and Z: the host's root (both fixed); every other letter is a
// volume the device host added for a camera's storage, a removable drive.
#include "files/drive_table.h"
#include "internal.h"

#include <compat/drives.h>

#include <cctype>
#include <cstring>

extern "C" DWORD WINAPI GetLogicalDrives(void) { return compat_present_drives(); }

extern "C" DWORD WINAPI GetLogicalDriveStringsA(DWORD length, LPSTR buffer) {
  const DWORD mask = compat_present_drives();
  std::string all;
  for (int i = 0; i < 26; ++i) {
    if (!(mask & (1u << i))) continue;
    all += static_cast<char>('A' + i);
    all += ":\\";
    all += '\0';
  }
  // The size needed, without the final terminator, when the buffer is too small.
  if (!buffer || length < all.size() + 1) return static_cast<DWORD>(all.size() + 1);
  memcpy(buffer, all.data(), all.size());
  buffer[all.size()] = '\0';
  return static_cast<DWORD>(all.size());
}

extern "C" UINT WINAPI GetDriveTypeA(LPCSTR root) {
  if (!root || !isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':') return DRIVE_NO_ROOT_DIR;
  if (root[2] != '\0' && !((root[2] == '\\' || root[2] == '/') && root[3] == '\0')) return DRIVE_NO_ROOT_DIR;
  const char letter = static_cast<char>(toupper(static_cast<unsigned char>(root[0])));
  if (!(compat_present_drives() & (1u << (letter - 'A')))) return DRIVE_NO_ROOT_DIR;
  if (letter == 'C' || letter == 'Z') return DRIVE_FIXED;
  return DRIVE_REMOVABLE;
}
