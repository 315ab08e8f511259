/* C runtime: folders. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C
/* Creates one folder: 0, or -1 with errno EEXIST or ENOENT. */
int _mkdir(const char *path);
COMPAT_END_C
