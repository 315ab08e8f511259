/* Microsoft C runtime extras that platform code uses beside the standard C library. */
#pragma once
#include <minwindef.h>
