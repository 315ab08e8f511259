/* C runtime: file access. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C
/* 0 when the file or folder exists with the access asked for (mode 0 exists, 2 write, 4 read,
   6 read and write), else -1 with errno ENOENT, EACCES or EINVAL. */
int _access(const char *path, int mode);
COMPAT_END_C
