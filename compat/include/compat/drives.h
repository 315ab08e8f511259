/* The machine's drive letters. Z: is the host's root and C: the system drive, kept in
   <COMPAT_ROOT>/drive_c (created when first used); both are always present. Every other letter
   is a link in the drive table, <COMPAT_ROOT>/drives/<LETTER>, to the host folder that holds the
   drive's files: the device host adds one when a storage volume arrives and removes it when the
   volume leaves. These are compat's own calls, not the platform's. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C

/* Maps a drive letter (either case; not C or Z) to an existing host folder, replacing an
   earlier mapping of the letter. Returns 1, or 0 when the letter or the folder is not valid. */
int compat_add_drive(char letter, const char *host_folder);

/* Removes a drive letter from the table. Returns 1, or 0 when the letter was not mapped. */
int compat_remove_drive(char letter);

/* The present drives as the platform's drive mask: bit 0 is A:, bit 25 is Z:. */
DWORD compat_present_drives(void);

COMPAT_END_C
