/* System information and time. */
#pragma once
#include <minwindef.h>
