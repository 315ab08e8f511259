/* Code-page conversion between UTF-16 and the code pages 1252, 437, 936 (GBK) and UTF-8.
   Sizes as on the platform: a size of 0 asks for the length needed; a source length of -1 takes
   the text with its terminator (and counts it); a buffer that is too small fails with
   ERROR_INSUFFICIENT_BUFFER. Characters a code page lacks become its default character "?"
   (there is no best-fit mapping). */
#pragma once
#include <minwindef.h>
#include <winerror.h>
#include <winnls.h>

COMPAT_BEGIN_C
int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_length, LPWSTR target,
                               int target_size);
int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_length, LPSTR target,
                               int target_size, LPCSTR default_char, LPBOOL used_default_char);
COMPAT_END_C
