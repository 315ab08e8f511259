/* Private profile (INI file) functions.

   Every call sees the file as it is now; a write rewrites it whole. The most recently read file
   stays parsed while it is unchanged, so reading many keys of it one by one does not parse it
   for each. A line "[name]" opens a section, a line whose first non-blank character is ';' is a
   comment, other non-blank lines are "key=value" (or a key without '=' and value). Section and
   key names match without regard to letter case; names and values are trimmed of blanks; the
   first section and the first key of a name win. A relative file name is taken relative to the
   current folder. Written files use CR LF line ends. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C

/* The value of key in section, or the default (NULL reads as "", trailing blanks dropped) when the
   file, section or key is missing; a value in matching single or double quotes loses them. A
   NULL section lists the section names, a NULL key the key names of the section, each NUL-ended
   with a final extra NUL. Returns the characters copied without the final NUL; a value cut to fit
   returns size - 1, a list cut to fit returns size - 2. */
DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                                      LPCSTR file_name);
/* The value read as a number (leading blanks, an optional sign, "0x" hexadecimal, "0o" octal,
   "0b" binary, else decimal, up to the first other character; 32-bit wrapping); the default when
   the key is missing or its value empty. */
UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file_name);
/* "key=value" texts of the section (comments left out), as a list like the above. */
DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file_name);
/* The section names, as a list like the above. */
DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR file_name);
/* Sets key in section (both created when missing, the file too); a NULL value deletes the key,
   a NULL key deletes the section with all its lines. FALSE for a NULL section or when the file
   cannot be written. */
BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name);
/* Replaces the whole content of the section (created when missing) with the NUL-separated
   "key=value" texts ended by an empty one; NULL texts delete the section. */
BOOL WINAPI WritePrivateProfileSectionA(LPCSTR section, LPCSTR text, LPCSTR file_name);

COMPAT_END_C
